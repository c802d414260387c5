// Says in words why the game cannot start when its scripts do not load: opened as a file they
// never do, since a browser loads a page's modules only from a web server. It is a file of its
// own, loaded before the game's module, so that the page's Content-Security-Policy can allow
// its own files alone: no script in the page itself.

function cannotLoad() {
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', cannotLoad);
    return;
  }
  const status = document.getElementById('status');
  if (location.protocol !== 'file:') {
    status.textContent = 'The game could not be loaded. Reload the page to try again.';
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
