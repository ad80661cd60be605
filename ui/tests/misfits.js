// What a person would see as out of place: anything that scrolls sideways (but a strip made
// to, marked data-sideways), a header, button, tab or keyword that takes two lines, a
// keyword cut short, a chart, a row or a table past the edge of what holds it, a button cut
// at the side by a box that clips it.
// One function expression, run in the page as it stands by the Chromium tests and by the
// window tests alike.
(() => {
  const name = (e) => `${e.tagName.toLowerCase()}.${[...e.classList].join('.')} "${(e.textContent || '').trim().slice(0, 24)}"`;
  const found = [];
  for (const e of document.querySelectorAll('*')) {
    if (e.hasAttribute('data-sideways')) continue;
    const scrolls = e === document.scrollingElement || ['auto', 'scroll'].includes(getComputedStyle(e).overflowX);
    if (scrolls && e.scrollWidth > e.clientWidth + 1) found.push(`scrolls sideways: ${name(e)}`);
  }
  for (const e of document.querySelectorAll('.a-vtable-th, th, .a-btn, .a-tab, .d-move-name b')) {
    // The lines of its text alone: an icon beside the text stands at its own height.
    const tops = [];
    const walk = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
    for (let t = walk.nextNode(); t; t = walk.nextNode()) {
      const range = document.createRange();
      range.selectNodeContents(t);
      for (const r of range.getClientRects()) if (r.width > 0) tops.push(r.top);
    }
    if (tops.length && Math.max(...tops) - Math.min(...tops) > 6) found.push(`wraps: ${name(e)}`);
  }
  // A row's keyword is what the row is about: it shows whole while the row has room for it.
  for (const e of document.querySelectorAll('.d-move-name b')) {
    if (e.scrollWidth > e.clientWidth + 1) found.push(`cut short: ${name(e)}`);
  }
  for (const bar of document.querySelectorAll('[role=toolbar]')) {
    const tops = [...bar.querySelectorAll('.a-btn')].map((b) => b.getBoundingClientRect().top);
    if (tops.length && Math.max(...tops) - Math.min(...tops) > 6) found.push(`buttons on two lines: ${name(bar)}`);
  }
  const content = document.querySelector('.d-content')?.getBoundingClientRect();
  for (const e of document.querySelectorAll('.d-content svg, .d-content [role=row], .d-content tr, .d-content table')) {
    const box = e.getBoundingClientRect();
    const holder = e.parentElement.closest('.a-vtable, table, section, .d-section, .d-layout-main, .d-content');
    const edge = Math.min(holder ? holder.getBoundingClientRect().right : Infinity, content ? content.right : Infinity);
    if (box.width > 0 && box.right > edge + 1) found.push(`past the edge by ${Math.round(box.right - edge)} px: ${name(e)}`);
  }
  // A table past its own holder's inner edge: the holder may stand inside a wider section.
  for (const t of document.querySelectorAll('.d-content table')) {
    const holder = t.parentElement;
    const style = getComputedStyle(holder);
    const inner = holder.getBoundingClientRect().right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight);
    const box = t.getBoundingClientRect();
    if (box.width > 0 && box.right > inner + 1) found.push(`wider than its holder by ${Math.round(box.right - inner)} px: ${name(t)}`);
  }
  // A button that a box clips at the side: it shows only in part. Boxes that scroll down cut
  // their rows at the top and the bottom, which is what they are for.
  for (const b of document.querySelectorAll('button, .a-btn')) {
    const box = b.getBoundingClientRect();
    if (box.width === 0 || b.closest('[data-sideways], .a-hidden')) continue;
    for (let e = b.parentElement; e && e !== document.body; e = e.parentElement) {
      if (getComputedStyle(e).overflowX === 'visible') continue;
      const r = e.getBoundingClientRect();
      const left = r.left + e.clientLeft;
      const right = left + e.clientWidth;
      if (box.left < left - 1 || box.right > right + 1) {
        found.push(`cut at the side by ${name(e)}: ${name(b)}`);
        break;
      }
    }
  }
  return [...new Set(found)];
})
