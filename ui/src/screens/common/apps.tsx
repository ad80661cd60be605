// A product's store apps as the library names them (an app id, or a record with its icon),
// and the hover card of a store app.
import type { ReactNode } from 'react';
import { HoverCard } from '../../overlays/HoverCard';
import { AppIcon } from './layout';

export type AppRef = number | { id: number; name?: string; icon?: string | null; developer?: string } | null | undefined;

export const appIdOf = (ref: AppRef): number | null =>
  ref === null || ref === undefined ? null : typeof ref === 'number' ? ref : ref.id;

export const appIconOf = (ref: AppRef): string | null | undefined =>
  ref !== null && typeof ref === 'object' ? ref.icon : undefined;

export function AppHoverCard({
  app,
  children,
}: {
  app: { name?: string; icon?: string | null; developer?: string } | null | undefined;
  children: ReactNode;
}) {
  if (!app) return <>{children}</>;
  return (
    <HoverCard
      width={260}
      card={() => (
        <div className="d-appcard">
          <AppIcon app={app} size={40} />
          <div>
            <b>{app.name}</b>
            {app.developer && <small>{app.developer}</small>}
          </div>
        </div>
      )}
    >
      {children}
    </HoverCard>
  );
}
