// Says in words when the game cannot load: its scripts or its WebAssembly did not come (no
// network on a first visit, a server gone), or the page was opened as a file, from which a
// browser loads no module. The page's script says it too when the game fails to start. A file
// of its own, loaded before the game's module, so that the page's Content-Security-Policy need
// allow no handler written in the page.

function cannotLoad() {
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', cannotLoad);
    return;
  }
  const status = document.getElementById('status');
  if (location.protocol !== 'file:') {
    status.textContent = 'The game could not load. Reload the page to try again. Offline? ' +
      'Open the page once while connected: from then on it plays offline too.';
    return;
  }
  status.replaceChildren('This page needs a web server: a browser does not play it from a ' +
    'file. In the game\'s web folder, run ', Object.assign(document.createElement('code'), {
    textContent: 'npm start' }), ' and open the address it shows.');
}

// A script that fails to load tells only its own element, and the event does not bubble: it is
// heard on its way down from the window.
window.addEventListener('error', (event) => {
  if (event.target instanceof HTMLScriptElement && event.target.type === 'module') cannotLoad();
}, true);
