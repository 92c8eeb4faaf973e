// The sync engine: clock estimate, reconciler and client, and the player surface they drive.
export * from './client';
export * from './clock';
export * from './player';
export * from './reconcile';
export * from './virtual-time';
