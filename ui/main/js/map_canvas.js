// The canvas both maps of the Disk Space view draw on, one at a time, and the one animation
// that may run on it. The canvas is backed at the device pixel ratio and its context scaled, so
// all drawing is in CSS pixels and text and seams stay sharp on high-density screens.

import {$} from './dom.js';

const MAP_WRAP = $('treemapWrap');
export const MAP_CANVAS = $('treemap');
export const MAP_BG = '#1a1d23';

let animRAF = null;  // pending frame of the running animation (treemap or sunburst)

// Sizes the canvas to the map area (less its 18 px by 4 px padding): {W, H, ctx}, or null when
// the area is too small to draw in (the view hidden, a tiny window) and the canvas keeps its picture.
export function prepCanvas() {
  const W = MAP_WRAP.clientWidth - 36;
  const H = MAP_WRAP.clientHeight - 8;
  if (W < 20 || H < 20) return null;
  const r = window.devicePixelRatio || 1;
  MAP_CANVAS.width = Math.round(W * r);
  MAP_CANVAS.height = Math.round(H * r);
  MAP_CANVAS.style.width = W + 'px';
  MAP_CANVAS.style.height = H + 'px';
  const ctx = MAP_CANVAS.getContext('2d');
  ctx.setTransform(r, 0, 0, r, 0, 0);
  return {W, H, ctx};
}

// Calls frame(t) with an ease-out cubic t from 0 to 1 over `ms`; a new animation stops the running one.
export function runAnim(ms, frame) {
  if (animRAF !== null) cancelAnimationFrame(animRAF);
  animRAF = null;
  if (ms === 0) {
    frame(1);
    return;
  }
  const start = performance.now();
  const step = (now) => {
    const t = Math.min(1, Math.max(0, now - start) / ms);
    frame(1 - (1 - t) ** 3);
    animRAF = t < 1 ? requestAnimationFrame(step) : null;
  };
  animRAF = requestAnimationFrame(step);
}

// The pointer position over the canvas in CSS pixels.
export function canvasPoint(event) {
  const box = MAP_CANVAS.getBoundingClientRect();
  return {x: event.clientX - box.left, y: event.clientY - box.top};
}

// A canvas fill can't name a style variable: "var(--good)" becomes that variable's value.
export function canvasColour(colour) {
  const variable = /^var\((--[\w-]+)\)$/.exec(colour);
  return variable ? getComputedStyle(document.documentElement).getPropertyValue(variable[1]).trim() : colour;
}
