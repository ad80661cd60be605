// The page's main navigation: places, search, "My apps" with folders, the competitors of the
// product in view, support and the scan panel.
import { useParams } from '@tanstack/react-router';
import { useEffect, useRef, useState, type DragEvent, type ReactNode } from 'react';
import { create } from 'zustand';
import { Badge, Button, Icon, IconButton, LogoMark, classNames, useToast } from '../kit';
import { Menu, type MenuItem } from '../overlays/Menu';
import { callEngine, engineQuery, errorText, onMac, ShellCommands } from '../engine';
import { currentLibrary, dialogState, navigate, storeLink, uiState } from '../state';
import { AppIcon, productIconOf } from '../screens/common';
import {
  appPath,
  dropOnApp,
  dropOnFolder,
  firstOther,
  mainPlaces,
  productInView,
  routeProduct,
  sensorTowerLink,
  storeAppOf,
  type Move,
  type SideProduct,
} from './sidebarModel';
import { ScanPanel } from './ScanPanel';
import { ProductDialogs } from '../screens/finder/ProductDialogs';

const dragType = 'text/quorvix';

// The folder just made, whose row opens in rename mode once.
const justMade = create<{ id: number; set: (id: number) => void }>()((set) => ({ id: 0, set: (id) => set({ id }) }));

function NavRow({
  icon,
  lead,
  label,
  badge,
  active,
  dimmed,
  indent,
  onClick,
  onContextMenu,
  right,
  drag,
}: {
  icon?: string;
  lead?: ReactNode;
  label: string;
  badge?: ReactNode;
  active?: boolean;
  dimmed?: boolean;
  indent?: boolean;
  onClick: () => void;
  onContextMenu?: (e: React.MouseEvent) => void;
  right?: ReactNode;
  drag?: {
    draggable?: boolean;
    onDragStart?: (e: DragEvent) => void;
    onDragOver?: (e: DragEvent) => void;
    onDrop?: (e: DragEvent) => void;
  };
}) {
  return (
    <div
      className={classNames('d-nav-row', active && 'd-nav-active', dimmed && 'd-nav-dimmed', indent && 'd-nav-indent')}
      onContextMenu={onContextMenu}
      {...drag}
    >
      <button
        type="button"
        className="d-nav-button"
        title={label}
        aria-current={active ? 'page' : undefined}
        onClick={onClick}
      >
        <span className="d-nav-lead" aria-hidden>
          {lead ?? (icon && <Icon name={icon} size={17} />)}
        </span>
        <span className="d-nav-label">{label}</span>
        {badge !== undefined && <Badge>{badge}</Badge>}
      </button>
      {right}
    </div>
  );
}

function RowMenu({ label, items, open }: { label: string; items: MenuItem[]; open?: number }) {
  return (
    <Menu
      label={label}
      items={items}
      align="start"
      width={230}
      trigger={(t) => <RowMenuButton label={label} trigger={t} open={open} />}
    />
  );
}

// A right click on the row opens the same menu as its button.
function RowMenuButton({
  label,
  trigger,
  open,
}: {
  label: string;
  trigger: Parameters<Parameters<typeof Menu>[0]['trigger']>[0];
  open?: number;
}) {
  useEffect(() => {
    if (open) trigger.onClick();
    // Only a new right click opens it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  return (
    <IconButton
      ref={trigger.ref}
      label={label}
      icon="dots-three"
      kind="ghost"
      size="sm"
      className="d-nav-menu"
      aria-expanded={trigger['aria-expanded']}
      aria-haspopup="menu"
      onClick={trigger.onClick}
    />
  );
}

function useChange() {
  const toast = useToast();
  return (method: string, args: Record<string, unknown>, done?: string) =>
    callEngine(method, args).then(
      (answer) => {
        if (done) toast({ text: done });
        return answer;
      },
      (e: unknown) => {
        toast({ text: errorText(e), tone: 'danger', icon: 'warning-circle' });
        throw e;
      },
    );
}

function AppRow({
  app,
  apps,
  folders,
  path,
  active,
}: {
  app: SideProduct;
  apps: SideProduct[];
  folders: { id: number; name: string }[];
  path: string;
  active: boolean;
}) {
  const toast = useToast();
  const change = useChange();
  const [rightClick, setRightClick] = useState(0);
  const move = (m: Move) => void change('product.move', { ...m }).catch(() => undefined);
  const storeApp = storeAppOf(app);
  const country = app.countries[0];
  const top = firstOther(apps, app);
  const items: MenuItem[] = [
    {
      label: 'Check now',
      icon: 'arrows-clockwise',
      hint: active ? (onMac ? '⌘ R' : 'Ctrl R') : undefined,
      onSelect: () => void change('check.product', { product: app.id }, `${app.name} will be checked now`).catch(() => undefined),
    },
    app.paused
      ? {
          label: 'Go on checking',
          icon: 'play',
          onSelect: () => void change('product.pause', { id: app.id, on: false }, `Checks of ${app.name} go on`).catch(() => undefined),
        }
      : {
          label: 'Pause checks',
          icon: 'pause',
          onSelect: () => void change('product.pause', { id: app.id, on: true }, `Checks of ${app.name} are paused`).catch(() => undefined),
        },
    {
      label: 'Rename',
      icon: 'pencil-simple',
      separator: true,
      onSelect: () => dialogState.getState().openDialog({ what: 'rename', product: app.id }),
    },
    ...folders
      .filter((f) => f.id !== app.folderId)
      .map((f) => ({
        label: `Move to ${f.name}`,
        icon: 'folder',
        onSelect: () => move({ id: app.id, folder: f.id, before: null }),
      })),
    ...(app.folderId !== null
      ? [{ label: 'Take out of the folder', icon: 'folder-open', onSelect: () => move({ id: app.id, folder: null, before: null }) }]
      : []),
    {
      label: 'Move to a new folder',
      icon: 'folder-plus',
      onSelect: () =>
        void change('folder.add', { name: 'New folder' })
          .then((folder) => {
            const id = (folder as { id: number }).id;
            justMade.getState().set(id);
            return change('product.move', { id: app.id, folder: id, before: null });
          })
          .catch(() => undefined),
    },
    ...(top ? [{ label: 'Keep at the top', icon: 'push-pin', onSelect: () => move({ id: app.id, folder: app.folderId, before: top.id }) }] : []),
    ...(app.ios
      ? [{ label: 'Open in the App Store', brand: 'app-store', separator: true, onSelect: () => void ShellCommands.open(storeLink(app.ios!, country)) }]
      : []),
    ...(app.play
      ? [
          {
            label: 'Open in Google Play',
            brand: 'google-play',
            separator: !app.ios,
            onSelect: () => void ShellCommands.open(storeLink(app.play!, country)),
          },
        ]
      : []),
    ...(!app.ios
      ? [
          {
            label: 'Link the App Store page',
            brand: 'app-store',
            onSelect: () => dialogState.getState().openDialog({ what: 'link-app', product: app.id, store: 'ios' }),
          },
        ]
      : []),
    ...(!app.play
      ? [{ label: 'Link the Google Play page', brand: 'google-play', onSelect: () => dialogState.getState().openDialog({ what: 'link-app', product: app.id, store: 'play' }) }]
      : []),
    ...(storeApp
      ? [{ label: 'Downloads on Sensor Tower', brand: 'sensor-tower', onSelect: () => void ShellCommands.open(sensorTowerLink(storeApp, country)) }]
      : []),
    {
      label: 'Copy the store link',
      icon: 'copy',
      disabled: !storeApp,
      onSelect: () =>
        storeApp &&
        void navigator.clipboard
          .writeText(storeLink(storeApp, country))
          .then(() => toast({ text: 'Link copied', icon: 'copy' }), (e: unknown) => toast({ text: errorText(e), tone: 'danger', icon: 'warning-circle' })),
    },
    {
      label: 'Remove from Quorvix',
      icon: 'trash',
      danger: true,
      separator: true,
      onSelect: () =>
        void change('product.delete', { id: app.id }, `${app.name} removed`)
          .then(() => navigate('/overview'))
          .catch(() => undefined),
    },
  ];
  return (
    <NavRow
      lead={<AppIcon app={{ name: app.name, icon: productIconOf(app) }} size={20} />}
      label={app.name}
      active={active}
      dimmed={app.paused}
      indent={app.folderId !== null}
      onClick={() => navigate(appPath(path, app.id))}
      onContextMenu={(e) => {
        e.preventDefault();
        setRightClick((n) => n + 1);
      }}
      badge={app.paused ? <Icon name="pause" size={12} label="Paused" /> : undefined}
      right={<RowMenu label={`Menu of ${app.name}`} items={items} open={rightClick} />}
      drag={{
        draggable: true,
        onDragStart: (e) => {
          e.dataTransfer.setData(dragType, String(app.id));
          e.dataTransfer.effectAllowed = 'move';
        },
        onDragOver: (e) => {
          if (e.dataTransfer.types.includes(dragType)) e.preventDefault();
        },
        onDrop: (e) => {
          e.preventDefault();
          const m = dropOnApp(e.dataTransfer.getData(dragType), app);
          if (m) move(m);
        },
      }}
    />
  );
}

function FolderGroup({ folder, count, children }: { folder: { id: number; name: string }; count: number; children: ReactNode }) {
  const toast = useToast();
  const change = useChange();
  const [open, setOpen] = useState(true);
  const madeNow = justMade((s) => s.id === folder.id);
  const [renaming, setRenaming] = useState(false);
  const editing = renaming || madeNow;
  const field = useRef<HTMLInputElement>(null);
  const ended = useRef(false);

  useEffect(() => {
    if (!editing) return;
    ended.current = false;
    field.current?.focus();
    field.current?.select();
  }, [editing]);

  const finish = (save: boolean) => {
    if (ended.current) return;
    ended.current = true;
    const text = field.current?.value.trim() ?? '';
    if (madeNow) justMade.getState().set(0);
    setRenaming(false);
    if (save && text !== '' && text !== folder.name) {
      void change('folder.rename', { id: folder.id, name: text }).catch(() => undefined);
    }
  };

  const items: MenuItem[] = [
    { label: 'Rename', icon: 'pencil-simple', onSelect: () => setRenaming(true) },
    {
      label: 'Delete folder',
      icon: 'trash',
      danger: true,
      onSelect: () =>
        void callEngine('folder.delete', { id: folder.id }).then(
          () => toast({ text: `Folder "${folder.name}" deleted. Its apps are still here.` }),
          (e: unknown) => toast({ text: errorText(e), tone: 'danger', icon: 'warning-circle' }),
        ),
    },
  ];

  const drop = {
    onDragOver: (e: DragEvent) => {
      if (e.dataTransfer.types.includes(dragType)) e.preventDefault();
    },
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      const m = dropOnFolder(e.dataTransfer.getData(dragType), folder.id);
      if (m) void change('product.move', { ...m }).catch(() => undefined);
    },
  };

  return (
    <div className="d-folder" role="group" aria-label={folder.name}>
      {editing ? (
        <div className="d-nav-row d-folder-edit">
          <Icon name="folder-open" size={17} />
          <input
            ref={field}
            className="a-input d-folder-name"
            aria-label="Folder name"
            defaultValue={folder.name}
            onBlur={() => finish(true)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') finish(true);
              if (e.key === 'Escape') {
                e.preventDefault();
                e.stopPropagation();
                finish(false);
              }
            }}
          />
        </div>
      ) : (
        <NavRow
          lead={
            <>
              <Icon name={open ? 'caret-down' : 'caret-right'} size={12} />
              <Icon name={open ? 'folder-open' : 'folder'} size={17} />
            </>
          }
          label={folder.name}
          badge={count}
          onClick={() => setOpen((o) => !o)}
          right={<RowMenu label={`Menu of ${folder.name}`} items={items} />}
          drag={drop}
        />
      )}
      {open && children}
    </div>
  );
}

function Competitors({ product, rival }: { product: SideProduct; rival: string | undefined }) {
  const change = useChange();
  const country = product.countries[0];
  return (
    <>
      <h2 className="d-side-title t-label">
        Competitors <Badge>{product.rivals.length}</Badge>
        <IconButton
          label={`Add a competitor to ${product.name}`}
          icon="plus"
          kind="ghost"
          size="sm"
          onClick={() => dialogState.getState().openDialog({ what: 'add-rival', product: product.id })}
        />
      </h2>
      {product.rivals.length === 0 && <p className="d-side-none">None yet for {product.name}</p>}
      {product.rivals.map((r) => {
        const linkIt = () => dialogState.getState().openDialog({ what: 'add-rival', product: product.id, link: r.id });
        const items: MenuItem[] = [
          r.ios
            ? { label: 'Open in the App Store', brand: 'app-store', onSelect: () => void ShellCommands.open(storeLink(r.ios!, country)) }
            : { label: 'Link the App Store page', brand: 'app-store', onSelect: linkIt },
          r.play
            ? { label: 'Open in Google Play', brand: 'google-play', onSelect: () => void ShellCommands.open(storeLink(r.play!, country)) }
            : { label: 'Link the Google Play page', brand: 'google-play', onSelect: linkIt },
          {
            label: 'Remove competitor',
            icon: 'trash',
            danger: true,
            separator: true,
            onSelect: () =>
              void change('rival.delete', { id: r.id }, `${r.name} is no longer a competitor`)
                .then(() => navigate(`/app/${product.id}/competitors`))
                .catch(() => undefined),
          },
        ];
        return (
          <NavRow
            key={r.id}
            lead={<AppIcon app={{ name: r.name, icon: productIconOf(r) }} size={20} />}
            label={r.name}
            active={rival === String(r.id)}
            onClick={() => navigate(`/app/${product.id}/rival/${r.id}`)}
            right={<RowMenu label={`Menu of ${r.name}`} items={items} />}
          />
        );
      })}
    </>
  );
}

function SupportRow({ path }: { path: string }) {
  const { data } = engineQuery<{ unread?: boolean }[]>('tickets', {}, { refetchInterval: 600_000 });
  const unread = Array.isArray(data) && data.some((t) => t.unread);
  return (
    <NavRow
      icon="lifebuoy"
      label="Support"
      active={path.startsWith('/support')}
      onClick={() => navigate('/support')}
      right={unread ? <span className="d-dot" role="img" aria-label="New answer" /> : undefined}
    />
  );
}

export function Sidebar({ path, narrow }: { path: string; narrow: boolean }) {
  const library = currentLibrary();
  const lastApp = uiState((s) => s.lastApp);
  const { rival } = useParams({ strict: false }) as { rival?: string };
  const products = library.products as unknown as SideProduct[];
  const apps = products.filter((p) => p.kind !== 'idea');
  const ideas = products.length - apps.length;
  const inView = productInView(path, products, lastApp);
  const routed = routeProduct(path);

  const row = (app: SideProduct) => (
    <AppRow
      key={app.id}
      app={app}
      apps={apps}
      folders={library.folders}
      path={path}
      active={routed === app.id && rival === undefined}
    />
  );

  return (
    <nav className="d-sidebar" aria-label="Sidebar" data-narrow={narrow || undefined}>
      <div className="d-sidebar-head" data-drag-region>
        {!onMac && !narrow && (
          <span className="d-sidebar-word">
            <LogoMark size={16} />
            Quorvix
          </span>
        )}
        <IconButton
          label={narrow ? 'Show the sidebar' : 'Hide the sidebar'}
          icon="sidebar-simple"
          kind="ghost"
          size="sm"
          className="d-sidebar-flip"
          onClick={() => uiState.getState().set({ narrow: !narrow })}
        />
      </div>
      <div className="d-sidebar-body">
        <button
          type="button"
          className="d-side-search"
          title="Search"
          onClick={() => dialogState.getState().openDialog({ what: 'search' })}
        >
          <Icon name="magnifying-glass" size={16} />
          <span>Search</span>
          <kbd className="a-keycap">{onMac ? '⌘K' : 'Ctrl K'}</kbd>
        </button>
        {mainPlaces.map((p) => (
          <NavRow
            key={p.path}
            icon={p.icon}
            label={p.label}
            active={path.startsWith(p.path)}
            badge={p.path === '/ideas' && ideas > 0 ? ideas : undefined}
            onClick={() => navigate(p.path)}
          />
        ))}
        <h2 className="d-side-title t-label">
          My apps <Badge>{apps.length}</Badge>
          <IconButton
            label="Add an app"
            icon="plus"
            kind="ghost"
            size="sm"
            onClick={() => dialogState.getState().openDialog({ what: 'add-app' })}
          />
        </h2>
        {library.folders.map((f) => {
          const inside = apps.filter((a) => a.folderId === f.id);
          return (
            <FolderGroup key={f.id} folder={f} count={inside.length}>
              {inside.map(row)}
            </FolderGroup>
          );
        })}
        {apps.filter((a) => a.folderId === null || !library.folders.some((f) => f.id === a.folderId)).map(row)}
        {apps.length === 0 && (
          <Button kind="ghost" icon="plus" onClick={() => dialogState.getState().openDialog({ what: 'add-app' })}>
            Add your first app
          </Button>
        )}
        {inView && <Competitors product={inView} rival={rival} />}
        <div className="d-side-gap" />
        <SupportRow path={path} />
      </div>
      <ScanPanel />
      <ProductDialogs />
    </nav>
  );
}

