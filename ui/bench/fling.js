// One fling of the page's virtual table, as the Chromium benches and the window's timing run
// it: from the top, `px` pixels a frame, one step in each animation frame, to the end or for
// `most` frames at most. Answers the intervals between the frames in ms. The scroll end is
// read once, before the fling, so that the steps read nothing back from the page: the only
// layout in a frame is the one that frame needs for the rows drawn in it.
(px, most) =>
  new Promise((done) => {
    const el = document.querySelector('.a-vtable');
    el.scrollTop = 0;
    const end = el.scrollHeight - el.clientHeight;
    const deltas = [];
    let at = 0;
    let last = 0;
    const step = (t) => {
      if (last) deltas.push(t - last);
      last = t;
      if (at >= end || deltas.length >= most) return done(deltas);
      at = Math.min(end, at + px);
      el.scrollTop = at;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  })
