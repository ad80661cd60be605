import { isValidElement, type ReactNode } from 'react';

// Components that draw at a size of their own, smaller than the narrowest column they are put
// in (a meter, a change arrow): a cell holding one needs no clip. Every clip is a paint step of
// its own in each drawn row, and a fling draws ten new rows a frame.
const fitting = new WeakSet<object>();

export function fitsItsCell<T extends object>(component: T): T {
  fitting.add(component);
  return component;
}

export function fits(content: ReactNode): boolean {
  return isValidElement(content) && typeof content.type === 'function' && fitting.has(content.type);
}
