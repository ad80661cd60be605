// The frame's places for the sidebar, the top band, the dialog host, the search palette and
// the shortcuts.
export { Sidebar } from './Sidebar';
export { TopBand } from './TopBand';

export { DialogHost as Dialogs } from './DialogHost';

export { SearchPalette, Shortcuts } from './Commands';
