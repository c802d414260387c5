// The JavaScript side of the page's devices (devices/web/web_page.h), linked into the game with
// --js-library. Each call goes to the page object the page passes in as Module.page
// (web/page/page.js), so that the game knows nothing of the document.

mergeInto(LibraryManager.library, {
  ostavel_page_wait_for_input: function (timeoutMs) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['page'].waitForInput(timeoutMs, wakeUp);
    });
  },

  ostavel_page_next_input_length: function () {
    return Module['page'].nextInputLength();
  },

  ostavel_page_take_input: function (bytes) {
    HEAPU8.set(Module['page'].takeInput(), bytes);
  },

  ostavel_page_sound: function (hertz) {
    Module['page'].sound(hertz);
  },

  ostavel_page_silence: function () {
    Module['page'].silence();
  },

  ostavel_page_game_began: function () {
    Module['page'].gameBegan();
  },

  ostavel_page_game_ended: function (status) {
    Module['page'].gameEnded(status);
  },
});
