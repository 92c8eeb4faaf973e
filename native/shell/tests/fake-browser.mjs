// Plays the user's browser and the web sign-in page for the sign-in end-to-end test: it is
// the desktop's handler for https in the test's own XDG folders. It is handed the sign-in page's
// address (or a local page, whose refresh it follows to it), reads the ticket and the port from
// that address's fragment, takes a Google ID token that the identity service's emulator accepts (the
// account's claims), and posts both to the program's receiver with the sign-in page's origin.
// What it saw goes to $HOME/browser.log and its command line to $HOME/browser-command-line; the
// ticket and the token it sent go to $HOME/ticket and $HOME/google-id-token, for the test to
// look for elsewhere.
import fs from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';

fs.writeFileSync(`${process.env.HOME}/browser-command-line`, process.argv.join('\n'));
// A local page comes as a path or a file: address, as the desktop's launcher chooses.
const handed = process.argv[2].startsWith('/') ? pathToFileURL(process.argv[2]) : new URL(process.argv[2]);
const page = handed.protocol === 'file:' ? fs.readFileSync(fileURLToPath(handed), 'utf8') : '';
const refresh = /http-equiv="refresh" content="0;url=([^"]*)"/.exec(page);
const address = new URL(refresh ? refresh[1].replaceAll('&amp;', '&') : handed);
const fragment = new URLSearchParams(address.hash.slice(1));
const claims = { sub: 'g-e2e', name: 'Ana Desktop', email: 'ana@example.com' };
const log = (line) => fs.appendFileSync(`${process.env.HOME}/browser.log`, `${line}\n`);
log(`handed ${handed.protocol} page`);
log(`opened ${address.origin}/#auth-bridge=${fragment.get('auth-bridge')?.length}chars&port=${fragment.get('port')}`);
const idToken = JSON.stringify(claims);
fs.writeFileSync(`${process.env.HOME}/ticket`, fragment.get('auth-bridge') ?? '');
fs.writeFileSync(`${process.env.HOME}/google-id-token`, idToken);
const response = await fetch(`http://127.0.0.1:${fragment.get('port')}/complete`, {
  method: 'POST',
  headers: { Origin: address.origin, 'Content-Type': 'text/plain' },
  body: JSON.stringify({ ticket: fragment.get('auth-bridge'), idToken }),
});
log(`posted ${response.status}`);
