// The card of a store app that hovering it shows wherever the page lists one, with its store
// facts, the keywords it shares with the product and a one-click way to make it a competitor.
import type { ReactNode } from 'react';
import { Button, HoverCard, Icon, IconButton, Skeleton, formats, plural } from '../../kit';
import { ShellCommands, engineMutation, engineQuery, errorText, pictureUrl } from '../../engine';
import { currentProduct, navigate, productChoices, shortName, storeLink, uiState } from '../../state';
import { cardAppOf, type AppRef, type CardApp } from './apps';

export type { CardApp } from './apps';
import { AppIcon } from './layout';
import { monthYear, validTime, type StorePage } from './storePage';

interface CardProduct {
  id: number;
  name: string;
  countries: string[];
  ios: { id: number } | null;
  play: { id: number } | null;
  rivals: unknown[];
}

interface Rival {
  id: number;
  ios?: { id: number } | null;
  play?: { id: number } | null;
}

const rivalWith = (product: CardProduct | undefined, app: { id: number }) =>
  (product?.rivals as Rival[] | undefined)?.find((r) => r.ios?.id === app.id || r.play?.id === app.id);

const ownApp = (product: CardProduct | undefined, app: { id: number }) =>
  !!product && (product.ios?.id === app.id || product.play?.id === app.id);

// Where a click on a listed app leads before any card: the product's own app opens its
// summary, a competitor's app its competitor page.
// The store's own address of the page, when it is a web address; the record comes from
// outside, so anything else gives way to the address made here.
export function storeAddress(url: string | null | undefined, app: CardApp, country: string): string {
  return url && /^https:\/\//i.test(url) ? url : storeLink(app, country);
}

export function appDestination(product: CardProduct | undefined, app: { id: number }): string | null {
  if (!product) return null;
  if (ownApp(product, app)) return `/app/${product.id}/summary`;
  const rival = rivalWith(product, app);
  return rival ? `/app/${product.id}/rival/${rival.id}` : null;
}

export function AppHoverCard({
  app: ref,
  product,
  children,
}: {
  app: CardApp | AppRef;
  product?: CardProduct;
  children: ReactNode;
}) {
  const shown = currentProduct() as unknown as CardProduct | undefined;
  const p = product ?? shown;
  const app = cardAppOf(ref);
  if (!app) return <>{children}</>;
  return (
    <HoverCard
      width={400}
      card={() => <AppCard app={app} product={p} />}
      onOpen={() => {
        const to = appDestination(p, app);
        if (to === null) return false;
        navigate(to);
        return true;
      }}
    >
      {children}
    </HoverCard>
  );
}

export interface SharedRow {
  queryId: number;
  text: string;
  tracked: boolean;
  mine: number;
  theirs: number;
}

function CardFact({ value, label }: { value: ReactNode; label: string }) {
  return (
    <div className="d-card-fact">
      <b>{value}</b>
      <span className="a-soft">{label}</span>
    </div>
  );
}

export function AppCard({ app, product }: { app: CardApp; product?: CardProduct }) {
  const ui = uiState();
  const shown = currentProduct() as unknown as CardProduct | undefined;
  const p = product ?? shown;
  const choices = p ? productChoices(p as never, ui) : null;
  const country = choices?.country ?? 'us';
  const page = engineQuery<StorePage | null>('page', { app: app.id, country });
  const mine = p?.ios?.id;
  const wantShared = mine !== undefined && app.store === 'ios' && app.id !== mine;
  const shared = engineQuery<SharedRow[]>(
    'shared',
    { product: p?.id, mine, theirs: app.id, country, platform: ui.platform },
    { enabled: wantShared },
  );
  const add = engineMutation<unknown, { product: number; app: number }>('rival.add', {
    refresh: ['library', 'sides'],
    done: `${shortName(app.name ?? '')} is a competitor now`,
  });
  const info = page.data?.info;
  const rival = rivalWith(p, app);
  const tracked = (shared.data ?? []).filter((r) => r.tracked);
  const common = tracked.filter((r) => r.theirs > 0);
  const facts = info
    ? [
        ['Updated', validTime(info.updated) ? formats.date(info.updated!) : ''],
        ['Version', info.version ?? ''],
        ['On the App Store since', app.store === 'ios' ? monthYear(info.released) : ''],
        ['Installs', info.installs ?? ''],
        ['Languages', info.languages?.length ? String(new Set(info.languages.map((l) => l.toLowerCase())).size) : ''],
      ].filter(([, v]) => v !== '')
    : [];
  return (
    <div className="d-appcard">
      <div className="d-appcard-head">
        <AppIcon app={{ name: app.name, icon: app.icon ?? info?.icon }} size={56} />
        <div>
          <b>{app.name ?? info?.name}</b>
          <div className="a-soft">{app.developer ?? info?.developer}</div>
        </div>
      </div>
      {page.isPending ? (
        <div className="d-appcard-wait" aria-label="Reading the store page">
          <Skeleton width="60%" height={10} />
          <Skeleton width="100%" height={110} radius={8} />
          <Skeleton width="80%" height={10} />
        </div>
      ) : page.isError || !info ? (
        <p className="a-soft">{page.isError ? errorText(page.error) : "This app is not in this country's store."}</p>
      ) : (
        <>
          <div className="d-card-facts">
            <CardFact
              value={
                <>
                  <Icon name="star-fill" size={13} /> {info.rating ? formats.one(info.rating) : '–'}
                </>
              }
              label={info.ratings ? plural(info.ratings, 'rating') : 'No ratings yet'}
            />
            <CardFact value={info.price || 'Free'} label="Price" />
            <CardFact value={info.categories?.[0]?.name ?? app.category ?? '–'} label="Category" />
          </div>
          {(info.screenshots?.length ?? 0) > 0 && (
            <div className="d-appcard-shots">
              {info.screenshots!.slice(0, 4).map((s, i) => (
                <img key={`${i}-${s}`} src={pictureUrl(s, 100)} alt="" loading="lazy" style={{ height: 100 }} />
              ))}
            </div>
          )}
        </>
      )}
      {common.length > 0 && p && (
        <div className="d-appcard-shared">
          <table>
            <caption className="t-heading-h5">Your keywords</caption>
            <thead>
              <tr>
                <th />
                <th>{shortName(app.name ?? '')}</th>
                <th>{p.name}</th>
              </tr>
            </thead>
            <tbody>
              {common.slice(0, 5).map((r) => (
                <tr key={r.queryId}>
                  <td>{r.text}</td>
                  <td>{r.theirs}</td>
                  <td>{r.mine > 0 ? r.mine : '–'}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p className="a-soft">{`In the results for ${common.length} of your ${tracked.length} keywords`}</p>
        </div>
      )}
      {facts.length > 0 && (
        <dl className="d-appcard-list">
          {facts.map(([label, value]) => (
            <div key={label}>
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
      )}
      <div className="d-appcard-foot">
        {rival && p ? (
          <Button kind="main" icon="chart-line-up" onClick={() => navigate(`/app/${p.id}/rival/${rival.id}`)}>
            Open details
          </Button>
        ) : p && !ownApp(p, app) ? (
          <Button icon="plus" loading={add.running} onClick={() => add.run({ product: p.id, app: app.id })}>
            Add as a competitor
          </Button>
        ) : null}
        <IconButton
          label="Open in the store"
          icon="arrow-square-out"
          onClick={() => void ShellCommands.open(storeAddress(info?.url, app, country))}
        />
      </div>
    </div>
  );
}
