// The frame's places for the sidebar, the top band, the dialog host and the shortcuts; the
// dialog host, the search palette and the shortcuts are drawn here in their smallest form
// until their own screen work fills them in.
export { Sidebar } from './Sidebar';
export { TopBand } from './TopBand';

export { DialogHost as Dialogs } from './DialogHost';

export function SearchPalette() {
  return null;
}

export function Shortcuts() {
  return null;
}
