// Run inside the real page by ruvo-e2e. Each check reports one line of JSON; the driver
// (e2e_test.cpp) holds the expectations.
(async () => {
  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);
  const report = (check, value) => say(JSON.stringify({ check, value }));
  const outcome = (promise) =>
    promise.then((value) => ({ resolved: value }), (error) => ({ rejected: String(error) }));
  const within = (ms, promise) => Promise.race([promise, new Promise((r) => setTimeout(() => r('timeout'), ms))]);
  const shell = window.__RUVO_SHELL__;
  const assetDir = window.e2eAssetDir;  // set by the driver in front of this script
  // The first load can finish before the page's module script has run.
  for (let waited = 0; !window.ruvo && waited < 10000; waited += 20) await new Promise((r) => setTimeout(r, 20));

  report('initial-size', [window.innerWidth, window.innerHeight]);
  report('config', await outcome(window.ruvo.config()));
  report('unknown-command', await outcome(shell.invoke('no_such_command', {})));
  report('streaming-page-command', await outcome(shell.invoke('hbo_report', { state: {} })));
  report('wrong-argument-kind', await outcome(shell.invoke('set_fullscreen', { on: 'yes' })));
  report('take-join-before', await outcome(window.ruvo.takeJoin()));

  // The embedded page as served: a path that names nothing gets the page; only .html has the policy.
  const served = async (path) => {
    const response = await fetch(path);
    const body = await response.text();
    return {
      status: response.status,
      type: response.headers.get('content-type'),
      policy: (response.headers.get('content-security-policy') ?? '').startsWith("default-src 'self'"),
      page: body.includes('<title>ruvo.</title>'),
    };
  };
  report('served', { unknown: await served('/no/such/path'), script: await served('/app.js') });

  // The policy names app.js by the digest of the bytes actually served.
  const script = new Uint8Array(await (await fetch('/app.js')).arrayBuffer());
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', script));
  const hash = `'sha256-${btoa(String.fromCharCode(...digest))}'`;
  const policy = (await fetch('/index.html')).headers.get('content-security-policy') ?? '';
  report('script-hash', policy.includes(`script-src 'self' ${hash};`));

  // The handler lives in the bridge world only: neither the page world nor a frame sees it.
  const frame = document.createElement('iframe');
  document.body.append(frame);
  report('channel-reach', {
    pageWorld: typeof window.webkit.messageHandlers.ruvo,
    frameShell: typeof frame.contentWindow.__RUVO_SHELL__,
    frameWorld: typeof frame.contentWindow.webkit?.messageHandlers?.ruvo,
  });

  const violation = new Promise((resolve) =>
    document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective), { once: true }));
  const inline = document.createElement('script');
  inline.textContent = 'window.inlineScriptRan = true;';
  document.head.append(inline);
  report('inline-script', { ran: window.inlineScriptRan === true, violated: await within(3000, violation) });

  // Only allowed local files come through the asset scheme.
  const loads = (path) => new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(`loaded ${image.naturalWidth}x${image.naturalHeight}`);
    image.onerror = () => resolve('refused');
    image.src = `ruvo-asset://localhost/${encodeURIComponent(path)}`;
  });
  report('asset-scheme', { allowed: await loads(assetDir + '/allowed.png'), other: await loads(assetDir + '/other.png') });

  // A picked file: the reply names it, and the page may then load it from the asset scheme.
  const picked = await within(15000, outcome(shell.invoke('open_video')));
  const pickedLoads = picked.resolved ? await loads(picked.resolved.path) : 'no reply';
  report('open-video', { picked, loads: pickedLoads });

  // The page stays the page: no navigation away from it, even to an address that would load.
  const here = location.href;
  location.assign(`ruvo-asset://localhost/${encodeURIComponent(assetDir + '/allowed.png')}`);
  await new Promise((r) => setTimeout(r, 500));
  report('navigation-away', location.href === here);

  // Minimised before the second start, so that restoring it shows.
  const visibility = (state) => new Promise((resolve) => {
    if (document.visibilityState === state) return resolve(state);
    document.addEventListener('visibilitychange', function seen() {
      if (document.visibilityState !== state) return;
      document.removeEventListener('visibilitychange', seen);
      resolve(state);
    });
  });
  say('minimise');
  report('minimised', await within(5000, visibility('hidden')));

  const joined = new Promise((resolve) => window.ruvo.onJoin(resolve));
  // Calls are handled in order, so once this subscription is in place, onJoin's is too.
  await shell.listen('ruvo-join', () => undefined);
  say('ready-for-join');
  report('join', await within(20000, joined));
  report('restored', await within(5000, visibility('visible')));
  report('take-join-after', await outcome(window.ruvo.takeJoin()));

  // Asked for 300x200, the window keeps its minimum size.
  const settled = new Promise((resolve) => window.addEventListener('resize', resolve, { once: true }));
  say('shrink');
  await within(3000, settled);
  await new Promise((r) => setTimeout(r, 200));
  report('shrunk', [window.innerWidth, window.innerHeight]);

  const whole = () => window.innerWidth === screen.width && window.innerHeight === screen.height;
  const fullscreen = new Promise((resolve) => window.addEventListener('resize', () => whole() && resolve()));
  window.ruvo.setFullscreen(true);
  await within(5000, fullscreen);
  report('fullscreen', { width: window.innerWidth, height: window.innerHeight, screen: [screen.width, screen.height] });
  say('done');
})().catch((error) => {
  window.webkit.messageHandlers.ruvoE2E.postMessage(JSON.stringify({ check: 'script-error', value: String(error) }));
  window.webkit.messageHandlers.ruvoE2E.postMessage('done');
});
