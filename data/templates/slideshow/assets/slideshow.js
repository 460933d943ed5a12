/* Slideshow album: turns the list of pictures into a full-screen slideshow.

   Keys: Left/Right (or PageUp/PageDown) previous/next, Home/End first/last,
   Space play/pause, F full screen, Esc back to all pictures. Swipe left or
   right on touch screens; a tap on the left third goes back, elsewhere on.
   Settings come from data- attributes of the body: data-interval (seconds),
   data-autoplay, data-loop ("yes"/"no") and data-start ("slideshow" opens
   the viewer at once, "overview" shows the tiles first).
   The address keeps #slide-N of the picture shown, so a link can open one. */
(function () {
  'use strict';

  var body = document.body;
  var viewer = document.querySelector('.viewer');
  var items = Array.prototype.slice.call(document.querySelectorAll('.list .item'));
  if (!viewer || !items.length) return;

  var stage = viewer.querySelector('.stage');
  var captionBox = viewer.querySelector('.caption');
  var counter = viewer.querySelector('.counter');
  var playButton = viewer.querySelector('.play');
  var fullscreenButton = viewer.querySelector('.fullscreen');
  var progress = viewer.querySelector('.progress span');
  var startButton = document.querySelector('.start');

  var seconds = parseInt(body.getAttribute('data-interval'), 10);
  if (!(seconds >= 1 && seconds <= 120)) seconds = 5;
  var autoplay = body.getAttribute('data-autoplay') !== 'no';
  var loop = body.getAttribute('data-loop') !== 'no';
  var startInViewer = body.getAttribute('data-start') !== 'overview';

  var count = items.length;
  var current = -1;
  var isOpen = false;
  var playing = false;
  var timer = 0;
  var idleTimer = 0;

  var slides = items.map(function (item) {
    var source = item.querySelector('img');
    var figure = document.createElement('figure');
    figure.className = 'slide';
    figure.setAttribute('aria-hidden', 'true');
    var picture = document.createElement('img');
    picture.alt = source ? source.alt : '';
    picture.draggable = false;
    figure.appendChild(picture);
    stage.appendChild(figure);
    return {
      item: item,
      figure: figure,
      picture: picture,
      src: source ? source.getAttribute('src') : '',
      caption: item.querySelector('figcaption')
    };
  });

  function setHash(n) {
    try {
      var bare = location.href.split('#')[0];
      history.replaceState(history.state, '', n >= 0 ? '#slide-' + (n + 1) : bare);
    } catch (e) {
      /* some browsers refuse this for local files; the address just stays */
    }
  }

  function load(n) {
    var slide = slides[(n + count) % count];
    if (slide.src && !slide.picture.getAttribute('src')) slide.picture.src = slide.src;
  }

  function show(n) {
    n = ((n % count) + count) % count;
    current = n;
    slides.forEach(function (slide, k) {
      slide.figure.classList.toggle('is-current', k === n);
      slide.figure.classList.toggle('is-before', k < n);
      slide.figure.setAttribute('aria-hidden', k === n ? 'false' : 'true');
    });
    load(n);
    load(n + 1);
    load(n - 1);

    while (captionBox.firstChild) captionBox.removeChild(captionBox.firstChild);
    var caption = slides[n].caption;
    if (caption) {
      Array.prototype.forEach.call(caption.childNodes, function (node) {
        captionBox.appendChild(node.cloneNode(true));
      });
    }
    counter.textContent = (n + 1) + ' / ' + count;
    setHash(n);
    if (playing) schedule();
  }

  /* Autoplay: the countdown starts once the picture shown has loaded. */
  function schedule() {
    clearTimeout(timer);
    progress.classList.remove('run');
    var picture = slides[current].picture;
    var shown = current;
    function countDown() {
      if (!playing || current !== shown) return;
      void progress.offsetWidth; /* restart the bar's animation */
      progress.classList.add('run');
      timer = setTimeout(advance, seconds * 1000);
    }
    if (picture.complete) {
      countDown();
    } else {
      picture.addEventListener('load', countDown, { once: true });
      picture.addEventListener('error', countDown, { once: true });
    }
  }

  function advance() {
    if (current === count - 1 && !loop) {
      setPlaying(false);
      return;
    }
    show(current + 1);
  }

  function setPlaying(on) {
    playing = !!on && count > 1;
    viewer.classList.toggle('playing', playing);
    playButton.setAttribute('aria-label', playing ? 'Pause' : 'Play');
    if (playing) {
      schedule();
    } else {
      clearTimeout(timer);
      progress.classList.remove('run');
      wake();
    }
  }

  function open(n, play) {
    if (!isOpen) {
      isOpen = true;
      viewer.hidden = false;
      body.classList.add('viewing');
      viewer.focus({ preventScroll: true });
    }
    show(n);
    setPlaying(play);
    wake();
  }

  function fullscreenElement() {
    return document.fullscreenElement || document.webkitFullscreenElement || null;
  }

  function exitFullscreen() {
    if (!fullscreenElement()) return;
    if (document.exitFullscreen) document.exitFullscreen().catch(function () {});
    else if (document.webkitExitFullscreen) document.webkitExitFullscreen();
  }

  function toggleFullscreen() {
    if (fullscreenElement()) {
      exitFullscreen();
    } else if (viewer.requestFullscreen) {
      viewer.requestFullscreen().catch(function () {});
    } else if (viewer.webkitRequestFullscreen) {
      viewer.webkitRequestFullscreen();
    }
  }

  function close() {
    if (!isOpen) return;
    setPlaying(false);
    exitFullscreen();
    isOpen = false;
    viewer.hidden = true;
    body.classList.remove('viewing');
    setHash(-1);
    var item = slides[current].item;
    item.scrollIntoView({ block: 'center' });
    var link = item.querySelector('a');
    if (link) link.focus({ preventScroll: true });
  }

  /* The buttons fade out while a slideshow plays and the pointer rests. */
  function wake() {
    viewer.classList.remove('idle');
    clearTimeout(idleTimer);
    if (playing) {
      idleTimer = setTimeout(function () {
        if (playing) viewer.classList.add('idle');
      }, 2500);
    }
  }

  viewer.querySelector('.prev').addEventListener('click', function () { show(current - 1); });
  viewer.querySelector('.next').addEventListener('click', function () { show(current + 1); });
  if (count === 1) {
    viewer.querySelector('.prev').hidden = true;
    viewer.querySelector('.next').hidden = true;
    playButton.hidden = true;
  }
  viewer.querySelector('.close').addEventListener('click', close);
  playButton.addEventListener('click', function () { setPlaying(!playing); });

  var canFullscreen = !!(document.fullscreenEnabled || document.webkitFullscreenEnabled);
  if (canFullscreen) fullscreenButton.addEventListener('click', toggleFullscreen);
  else fullscreenButton.hidden = true;

  viewer.addEventListener('mousemove', wake);
  viewer.addEventListener('focusin', wake);

  document.addEventListener('keydown', function (event) {
    if (!isOpen || event.altKey || event.ctrlKey || event.metaKey) return;
    var handled = true;
    switch (event.key) {
      case 'ArrowLeft':
      case 'PageUp':
        show(current - 1);
        break;
      case 'ArrowRight':
      case 'PageDown':
        show(current + 1);
        break;
      case 'Home':
        show(0);
        break;
      case 'End':
        show(count - 1);
        break;
      case 'Escape':
        close();
        break;
      case ' ':
      case 'Spacebar':
        if (event.target && event.target.tagName === 'BUTTON') return;
        setPlaying(!playing);
        break;
      case 'f':
      case 'F':
        if (canFullscreen) toggleFullscreen();
        break;
      default:
        handled = false;
    }
    if (handled) {
      event.preventDefault();
      wake();
    }
  });

  /* Swipes and taps on the picture. */
  var down = null;
  stage.addEventListener('pointerdown', function (event) {
    if (!event.isPrimary || event.button > 0) return;
    down = { x: event.clientX, y: event.clientY };
  });
  stage.addEventListener('pointercancel', function () { down = null; });
  stage.addEventListener('pointerup', function (event) {
    if (!down) return;
    var dx = event.clientX - down.x;
    var dy = event.clientY - down.y;
    down = null;
    wake();
    if (Math.abs(dx) >= 50 && Math.abs(dx) > Math.abs(dy) * 1.5) {
      show(dx > 0 ? current - 1 : current + 1);
    } else if (Math.abs(dx) < 10 && Math.abs(dy) < 10) {
      var rect = stage.getBoundingClientRect();
      show(event.clientX - rect.left < rect.width / 3 ? current - 1 : current + 1);
    }
  });

  document.addEventListener('visibilitychange', function () {
    if (document.hidden) {
      clearTimeout(timer);
      progress.classList.remove('run');
    } else if (playing) {
      schedule();
    }
  });

  items.forEach(function (item, k) {
    var link = item.querySelector('a');
    if (!link) return;
    link.addEventListener('click', function (event) {
      if (event.ctrlKey || event.metaKey || event.shiftKey || event.button > 0) return;
      event.preventDefault();
      open(k, autoplay);
    });
  });

  if (startButton) {
    startButton.hidden = false;
    startButton.addEventListener('click', function () { open(0, true); });
  }

  function slideFromHash() {
    var match = /^#slide-(\d+)$/.exec(location.hash);
    var n = match ? parseInt(match[1], 10) - 1 : -1;
    return n >= 0 && n < count ? n : -1;
  }

  window.addEventListener('hashchange', function () {
    var n = slideFromHash();
    if (n >= 0) open(n, isOpen ? playing : autoplay);
  });

  var first = slideFromHash();
  if (first >= 0) open(first, autoplay);
  else if (startInViewer) open(0, autoplay);
})();
