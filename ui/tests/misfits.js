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
  // The box of what an element holds, its text and pictures; null when it shows nothing.
  const inkBox = (e) => {
    const range = document.createRange();
    range.selectNodeContents(e);
    const r = range.getBoundingClientRect();
    return r.width > 0 && r.height > 0 ? r : null;
  };
  for (const e of document.querySelectorAll('*')) {
    const style = getComputedStyle(e);
    // Texts side by side in a row of a grid or a flex box read as one when nothing parts them.
    if (/grid|flex/.test(style.display) && !style.flexDirection.startsWith('column')) {
      // Only elements that hold a text alone: a box of other boxes keeps its own padding.
      const kids = [...e.children].filter(
        (k) => k.textContent.trim() && [...k.childNodes].every((n) => n.nodeType === Node.TEXT_NODE) && !k.closest('.a-hidden'),
      );
      for (let i = 1; i < kids.length; i++) {
        const [a, b] = [inkBox(kids[i - 1]), inkBox(kids[i])];
        if (a && b && a.top < b.bottom && b.top < a.bottom && b.left >= a.left && b.left - a.right < 2) {
          found.push(`runs together: ${name(kids[i - 1])} and ${name(kids[i])}`);
        }
      }
    }
    // A text cut short (an ellipsis, or lines clamped) shows whole on hovering: a title on it
    // or on what holds it, or the kit's tooltip.
    const clamped = style.webkitLineClamp !== undefined && style.webkitLineClamp !== 'none';
    if (style.textOverflow !== 'ellipsis' && !clamped) continue;
    if (!e.textContent.trim() || e.closest('[title]:not([title=""]), .a-tooltip, .a-hidden')) continue;
    const cut = clamped ? e.scrollHeight > e.clientHeight + 1 : e.scrollWidth > e.clientWidth + 1;
    if (cut && e.getClientRects().length) found.push(`cut short with no title: ${name(e)}`);
  }
  // Contrast as WCAG counts it: the colour of the text with every opacity above it folded in,
  // against what is painted behind it, at least 4.5:1, or 3:1 for large text (24 px, or 18.66
  // px bold). Controls that are switched off need not be read.
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 1;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const colours = new Map();
  // Premultiplied red, green, blue and alpha of a CSS colour; null when it cannot be read.
  const rgba = (css) => {
    if (colours.has(css)) return colours.get(css);
    ctx.fillStyle = '#010203';
    ctx.fillStyle = css;
    let out = null;
    if (ctx.fillStyle !== '#010203' || css === 'rgb(1, 2, 3)') {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
      out = [(r / 255) * (a / 255), (g / 255) * (a / 255), (b / 255) * (a / 255), a / 255];
    }
    colours.set(css, out);
    return out;
  };
  const over = (top, under) => top.map((v, i) => v + under[i] * (1 - top[3]));
  const fade = (c, by) => c.map((v) => v * by);
  const luminance = (c) => {
    const lin = (v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    const [r, g, b] = c.slice(0, 3).map((v) => lin(c[3] > 0 ? v / c[3] : 0));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const white = [1, 1, 1, 1];
  const low = new Map();
  const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let t = walk.nextNode(); t; t = walk.nextNode()) {
    const text = t.textContent.trim();
    const e = t.parentElement;
    if (!text || !e || e.closest('script, style, noscript, .a-hidden, :disabled, [aria-disabled="true"], .a-disabled')) continue;
    const style = getComputedStyle(e);
    if (style.visibility !== 'visible') continue;
    const range = document.createRange();
    range.selectNodeContents(t);
    const box = range.getBoundingClientRect();
    if (box.width < 2 || box.height < 2) continue;
    const ink = rgba(e instanceof SVGElement ? style.fill : style.color);
    if (!ink || ink[3] === 0) continue;
    // From the text outwards: each box's paint beneath what it holds, its opacity over both.
    let fore = ink;
    let back = [0, 0, 0, 0];
    let readable = true;
    let shown = 1;
    for (let a = e; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.backgroundImage !== 'none') {
        readable = false;
        break;
      }
      const paint = rgba(s.backgroundColor) ?? [0, 0, 0, 0];
      fore = over(fore, paint);
      back = over(back, paint);
      const opacity = parseFloat(s.opacity);
      shown *= opacity;
      fore = fade(fore, opacity);
      back = fade(back, opacity);
    }
    // Text faded out of sight is not there to be read (a row's menu button until hovered).
    if (!readable || shown < 0.1) continue;
    fore = over(fore, white);
    back = over(back, white);
    const [hi, lo] = [luminance(fore), luminance(back)].sort((x, y) => y - x);
    const ratio = (hi + 0.05) / (lo + 0.05);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && parseInt(style.fontWeight, 10) >= 700);
    const floor = large ? 3 : 4.5;
    if (ratio >= floor) continue;
    const key = `${e.tagName.toLowerCase()}.${[...e.classList].join('.')} ${ratio.toFixed(2)}`;
    if (!low.has(key)) low.set(key, `contrast ${ratio.toFixed(2)}:1 under ${floor}:1: ${name(e)}`);
  }
  found.push(...low.values());
  return [...new Set(found)];
})
