// The players behind the sync engine's Player surface, and the rules they share.
export * from './buffered';
export * from './hbo-snapshot';
export * from './html5';
export * from './remote-video';
export * from './seek-latency';
