/* global localStorage, window, document */
// Runs before the first paint so a light theme never flashes dark; the module applies the rest.
(function () {
  var mode = 'dark';
  try {
    var prefs = JSON.parse(localStorage.getItem('lumora-desktop-appearance-v1') || '{}');
    if (prefs.mode === 'light' || prefs.mode === 'dark' || prefs.mode === 'system') mode = prefs.mode;
  } catch {
    // Unreadable preferences fall back to the dark default.
  }
  if (mode === 'system') mode = window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
  document.documentElement.setAttribute('data-theme', mode);
})();
