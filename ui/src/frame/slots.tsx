// The frame's places for the sidebar, the top band, the dialog host and the shortcuts; each
// is drawn here in its smallest form until its own screen work fills it in.
import { Logo } from '../kit';

export function Sidebar({ narrow }: { path: string; narrow: boolean }) {
  return (
    <nav className="d-sidebar" aria-label="Sidebar" data-narrow={narrow || undefined}>
      <div className="d-sidebar-head" data-drag-region>
        <Logo size={narrow ? 22 : 26} />
      </div>
    </nav>
  );
}

export function TopBand() {
  return <div className="d-topband" data-drag-region />;
}

export { DialogHost as Dialogs } from './DialogHost';

export function SearchPalette() {
  return null;
}

export function Shortcuts() {
  return null;
}
