/* Responsive grid album: keys and swiping for the full-size view.
   The view itself works without this file (links and the CSS :target rule);
   here the keys and gestures just follow the same links. */
(function () {
  'use strict';

  function openView() {
    return document.querySelector('.lightbox:target');
  }

  function follow(view, selector) {
    var link = view && view.querySelector(selector);
    if (!link) return false;
    location.replace(link.getAttribute('href'));
    return true;
  }

  function show(n) {
    if (document.getElementById('p' + n)) location.replace('#p' + n);
  }

  document.addEventListener('keydown', function (event) {
    var view = openView();
    if (!view || event.altKey || event.ctrlKey || event.metaKey) return;
    var handled = false;
    switch (event.key) {
      case 'ArrowLeft':
      case 'PageUp':
        handled = follow(view, '.lb-prev');
        break;
      case 'ArrowRight':
      case 'PageDown':
        handled = follow(view, '.lb-next');
        break;
      case 'Home':
        show(1);
        handled = true;
        break;
      case 'End':
        show(document.querySelectorAll('.lightbox').length);
        handled = true;
        break;
      case 'Escape':
        handled = follow(view, '.lb-close');
        break;
    }
    if (handled) event.preventDefault();
  });

  var startX = 0;
  var startY = 0;
  var tracking = false;

  document.addEventListener('touchstart', function (event) {
    tracking = !!openView() && event.touches.length === 1;
    if (!tracking) return;
    startX = event.touches[0].clientX;
    startY = event.touches[0].clientY;
  }, { passive: true });

  document.addEventListener('touchend', function (event) {
    if (!tracking) return;
    tracking = false;
    var touch = event.changedTouches[0];
    var dx = touch.clientX - startX;
    var dy = touch.clientY - startY;
    if (Math.abs(dx) < 50 || Math.abs(dx) < Math.abs(dy) * 1.5) return;
    follow(openView(), dx > 0 ? '.lb-prev' : '.lb-next');
  }, { passive: true });
})();
