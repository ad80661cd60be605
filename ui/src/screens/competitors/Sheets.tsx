// The comparison sheets of the competitors tab: screenshots, store texts, numbers, categories
// and the apps the App Store shows next to the product, from the sides' stored pages.
import type { ReactNode } from 'react';
import { BrandIcon, Button, EmptyState, Icon, classNames, formats, plural } from '../../kit';
import { engineMutation, engineQuery } from '../../engine';
import { countryNames, dialogState, navigate } from '../../state';
import { AppHoverCard, AppIcon, Screenshots, SuggestLetters, SummarizeLinks, cardAppOf, type Brand } from '../common';
import type { PageProduct } from '../common/ProductPage';
import {
  averageGap,
  categoryTitle,
  darkWord,
  keywordCount,
  medians,
  placeText,
  sizeText,
  textLength,
  titleWords,
  type Chart,
  type ViewId,
} from './logic';

export interface AppInfo {
  name?: string;
  subtitle?: string | null;
  developer?: string;
  price?: string | null;
  rating?: number | null;
  ratings?: number | null;
  categories?: { id: string; name: string }[];
  tags?: string[];
  version?: string | null;
  updated?: string | number | null;
  released?: string | number | null;
  description?: string | null;
  whatsNew?: string | null;
  screenshots?: string[];
  ipadScreenshots?: string[];
  languages?: string[];
  sizeBytes?: number | null;
  installs?: string | null;
  minOs?: string | null;
  age?: string | null;
  iap?: boolean | null;
}
interface SideApp {
  id: number;
  name: string;
  icon?: string | null;
  developer?: string;
  store?: 'ios' | 'play';
  key?: string;
  category?: string | null;
}
export interface StorePage {
  app: SideApp;
  info: AppInfo;
  similar?: SideApp[];
  byDeveloper?: SideApp[];
}
export interface Side {
  rivalId: number | null;
  app: SideApp;
  page: StorePage | null;
  play: StorePage | null;
  ratingsMonth: number | null;
  ratingsYear: number | null;
  releases: number;
  watchedDays: number;
  shared: number;
  ahead: number;
  charts: Chart[];
}

interface SheetProps {
  view: ViewId;
  product: PageProduct;
  sides: readonly Side[];
  both: boolean;
  playOnly: boolean;
  country: string;
}

const dash = '–';
const dateText = (v: string | number | null | undefined) => {
  if (v === null || v === undefined || v === '') return dash;
  const d = new Date(typeof v === 'number' ? v * 1000 : v);
  return Number.isNaN(d.getTime()) ? dash : new Intl.DateTimeFormat('en-GB', { day: 'numeric', month: 'short', year: 'numeric' }).format(d);
};

export function sideName(product: PageProduct, side: Side): string {
  if (side.rivalId === null) return product.name;
  const rival = (product.rivals as unknown as { id: number; name: string }[]).find((r) => r.id === side.rivalId);
  return rival ? rival.name : side.app.name;
}

const sidePath = (product: PageProduct, side: Side) =>
  side.rivalId === null ? `/app/${product.id}/summary` : `/app/${product.id}/rival/${side.rivalId}`;

const linkPlay = (product: PageProduct, side: Side) =>
  dialogState
    .getState()
    .openDialog(
      side.rivalId === null
        ? { what: 'link-app', product: product.id, store: 'play' }
        : { what: 'add-rival', product: product.id, link: side.rivalId },
    );

export function Sheets(props: SheetProps) {
  const pageOf = (s: Side) => (props.playOnly ? s.play : s.page);
  switch (props.view) {
    case 'shots':
      return (
        <div className="d-shot-rows">
          {props.sides.map((s) => (
            <ScreenshotRow key={s.app.id} product={props.product} side={s} page={pageOf(s)} country={props.country} playOnly={props.playOnly} />
          ))}
        </div>
      );
    case 'text':
      return <StoreText product={props.product} sides={props.sides} pageOf={pageOf} play={props.playOnly} />;
    case 'numbers':
      return props.both ? (
        <BothStoresNumbers product={props.product} sides={props.sides} />
      ) : (
        <SideNumbers product={props.product} sides={props.sides} pageOf={pageOf} play={props.playOnly} country={props.country} />
      );
    case 'categories':
      return <SideCategories product={props.product} sides={props.sides} country={props.country} />;
    case 'similar':
      return props.product.ios ? (
        <SimilarApps product={props.product} country={props.country} sides={props.sides} />
      ) : (
        <EmptyState icon="storefront" title="Similar apps start with a release">
          Apple shows them on your own store page.
        </EmptyState>
      );
    default:
      return null;
  }
}

function ScreenshotRow({
  product,
  side,
  page,
  country,
  playOnly,
}: {
  product: PageProduct;
  side: Side;
  page: StorePage | null;
  country: string;
  playOnly: boolean;
}) {
  const info = page?.info;
  const shots = info?.screenshots ?? [];
  const app = cardAppOf(page?.app ?? side.app);
  return (
    <section className={classNames('d-shot-row', side.rivalId === null && 'd-own')}>
      <div className="d-shot-left">
        <AppIcon app={page?.app ?? side.app} size={52} />
        <button type="button" className="d-link" onClick={() => navigate(sidePath(product, side))}>
          <b>{sideName(product, side)}</b>
        </button>
        <span className="d-muted">{info?.developer ?? side.app.developer}</span>
        {info?.rating ? (
          <span>
            <Icon name="star-fill" size={13} /> {info.rating.toFixed(2)}{' '}
            <span className="d-muted">{`${formats.n(info.ratings ?? 0)} ratings`}</span>
          </span>
        ) : null}
        <span className="d-muted">{plural(shots.length, 'screenshot')}</span>
        {app && <SummarizeLinks app={app} country={country} />}
      </div>
      <div className="d-shot-pics">
        {page ? (
          <Screenshots list={shots} height={265} />
        ) : playOnly && !(side.rivalId === null ? product.play : null) && side.app.store !== 'play' ? (
          <Button icon="link" onClick={() => linkPlay(product, side)}>
            Add its Google Play link
          </Button>
        ) : (
          <span className="d-muted">Its store page is being read, or it is not in this country.</span>
        )}
      </div>
    </section>
  );
}

function SideSheet({
  product,
  sides,
  children,
  width = 200,
}: {
  product: PageProduct;
  sides: readonly Side[];
  children: ReactNode;
  width?: number;
}) {
  return (
    <div className="d-sheet-wrap">
      <table className="d-sheet d-side-sheet" style={{ minWidth: 176 + sides.length * width }}>
        <thead>
          <tr>
            <th />
            {sides.map((s) => (
              <th key={s.app.id} scope="col">
                <button type="button" className="d-link d-side-head" onClick={() => navigate(sidePath(product, s))}>
                  <AppIcon app={s.app} size={30} />
                  <span>
                    <b>{sideName(product, s)}</b>
                    <small className="d-muted d-block">{s.app.developer}</small>
                  </span>
                </button>
              </th>
            ))}
          </tr>
        </thead>
        <tbody>{children}</tbody>
      </table>
    </div>
  );
}

function SheetRow({ title, sub, sides, cell }: { title: string; sub?: string; sides: readonly Side[]; cell: (s: Side) => ReactNode }) {
  return (
    <tr>
      <th scope="row">
        {title}
        {sub && <small className="d-muted d-block">{sub}</small>}
      </th>
      {sides.map((s) => (
        <td key={s.app.id}>{cell(s)}</td>
      ))}
    </tr>
  );
}

function SheetGroup({ title, n }: { title: ReactNode; n: number }) {
  return (
    <tr className="d-sheet-group">
      <th scope="rowgroup">{title}</th>
      {Array.from({ length: n }, (_, i) => (
        <td key={i} />
      ))}
    </tr>
  );
}

function Length({ text, limit }: { text: string | null | undefined; limit: number }) {
  const n = textLength(text);
  return <small className={classNames('d-muted d-block', n > limit && 'd-over')}>{`${formats.n(n)} of ${formats.n(limit)}`}</small>;
}

function StoreText({ product, sides, pageOf, play }: { product: PageProduct; sides: readonly Side[]; pageOf: (s: Side) => StorePage | null; play: boolean }) {
  const own = sides.find((s) => s.rivalId === null);
  const ownInfo = own ? pageOf(own)?.info : undefined;
  const ownWords = titleWords(ownInfo?.name, ownInfo?.subtitle);
  const info = (s: Side) => pageOf(s)?.info;
  const subLimit = play ? 80 : 30;
  return (
    <SideSheet product={product} sides={sides}>
      <SheetRow
        title="Name"
        sub="30 characters"
        sides={sides}
        cell={(s) => (
          <>
            <span className="t-heading-h4">{info(s)?.name ?? dash}</span>
            <Length text={info(s)?.name} limit={30} />
          </>
        )}
      />
      <SheetRow
        title={play ? 'Short description' : 'Subtitle'}
        sub={`${subLimit} characters`}
        sides={sides}
        cell={(s) => (
          <>
            <span>{info(s)?.subtitle || dash}</span>
            <Length text={info(s)?.subtitle} limit={subLimit} />
          </>
        )}
      />
      <SheetRow
        title="Words used"
        sub={`In name and ${play ? 'short description' : 'subtitle'}. Dark: you do not use it`}
        sides={sides}
        cell={(s) => (
          <span className="d-chips">
            {titleWords(info(s)?.name, info(s)?.subtitle).map((w) => (
              <span key={w} className={classNames('d-word', darkWord(w, ownWords, s.rivalId === null) && 'd-word-dark')}>
                {w}
              </span>
            ))}
          </span>
        )}
      />
      <SheetRow
        title="Description"
        sub="First lines"
        sides={sides}
        cell={(s) => (
          <>
            <p className="d-clamp">{info(s)?.description || dash}</p>
            <Length text={info(s)?.description} limit={4000} />
          </>
        )}
      />
      <SheetRow
        title="What’s new"
        sub="Latest version"
        sides={sides}
        cell={(s) => (
          <>
            <p className="d-clamp">{info(s)?.whatsNew || dash}</p>
            {info(s)?.version && <small className="d-muted">{`Version ${info(s)?.version}`}</small>}
          </>
        )}
      />
      {!play && (
        <tr>
          <th scope="row">Keyword field</th>
          <td colSpan={sides.length} className="d-muted">
            <Icon name="lock" size={14} /> Apple keeps this private for every app. Discover shows the keywords each competitor ranks for instead.
          </td>
        </tr>
      )}
    </SideSheet>
  );
}

const countOrDash = (n: number | null | undefined) => (n ? formats.n(n) : dash);

function SideNumbers({
  product,
  sides,
  pageOf,
  play,
  country,
}: {
  product: PageProduct;
  sides: readonly Side[];
  pageOf: (s: Side) => StorePage | null;
  play: boolean;
  country: string;
}) {
  const info = (s: Side) => pageOf(s)?.info;
  const n = sides.length;
  const brands = engineQuery<Brand[]>('suggest.brands', { product: product.id, country }, { enabled: !play });
  const brand = (s: Side) => brands.data?.find((b) => (s.rivalId === null ? b.own : b.rivalId === s.rivalId));
  return (
    <SideSheet product={product} sides={sides}>
      {!play && (
        <>
          <SheetGroup title="Suggestions" n={n} />
          <SheetRow
            title="Name suggested at"
            sides={sides}
            cell={(s) => {
              const b = brand(s);
              return b ? <SuggestLetters state={b.suggested} title={`“${b.name}”`} /> : dash;
            }}
          />
        </>
      )}
      <SheetGroup title="Ratings" n={n} />
      <SheetRow title="Average" sides={sides} cell={(s) => (info(s)?.rating ? info(s)!.rating!.toFixed(2) : dash)} />
      <SheetRow title="Ratings" sides={sides} cell={(s) => countOrDash(info(s)?.ratings)} />
      <SheetRow
        title="New in 30 days"
        sides={sides}
        cell={(s) => (s.ratingsMonth === null ? <span className="d-muted">Counted from tomorrow</span> : `+${formats.n(s.ratingsMonth)}`)}
      />
      <SheetRow title="Ratings per year" sides={sides} cell={(s) => (s.ratingsYear === null ? dash : formats.n(s.ratingsYear))} />
      {play && <SheetRow title="Installs" sides={sides} cell={(s) => info(s)?.installs || dash} />}
      <SheetGroup title="Versions" n={n} />
      <SheetRow title="Version" sides={sides} cell={(s) => info(s)?.version || dash} />
      <SheetRow title="Updated" sides={sides} cell={(s) => dateText(info(s)?.updated)} />
      <SheetRow title="On the store since" sides={sides} cell={(s) => dateText(info(s)?.released)} />
      <SheetRow
        title="Releases we saw"
        sides={sides}
        cell={(s) => (s.watchedDays > 1 ? `${s.releases} in ${s.watchedDays} days` : <span className="d-muted">Watched since today</span>)}
      />
      <SheetGroup title="Store page" n={n} />
      <SheetRow title="Price" sides={sides} cell={(s) => (info(s) ? info(s)?.price || 'Free' : dash)} />
      <SheetRow
        title="In-app purchases"
        sides={sides}
        cell={(s) => (info(s)?.iap === true ? 'Yes' : info(s)?.iap === false ? 'No' : dash)}
      />
      <SheetRow title="Category" sides={sides} cell={(s) => info(s)?.categories?.[0]?.name ?? dash} />
      <SheetRow title="Second category" sides={sides} cell={(s) => info(s)?.categories?.[1]?.name ?? dash} />
      {!play && <SheetRow title="Languages" sides={sides} cell={(s) => countOrDash(info(s)?.languages?.length)} />}
      <SheetRow title="Screenshots, phone" sides={sides} cell={(s) => countOrDash(info(s)?.screenshots?.length)} />
      {!play && <SheetRow title="Screenshots, iPad" sides={sides} cell={(s) => countOrDash(info(s)?.ipadScreenshots?.length)} />}
      <SheetGroup title="Your keywords" n={n} />
      <SheetRow title="In the results with you" sides={sides} cell={(s) => (s.rivalId === null ? '' : keywordCount(s.shared))} />
      <SheetRow title="Ahead of you" sides={sides} cell={(s) => (s.rivalId === null ? '' : keywordCount(s.ahead))} />
      <SheetGroup title="App" n={n} />
      <SheetRow title="Size" sides={sides} cell={(s) => sizeText(info(s)?.sizeBytes)} />
      <SheetRow title={play ? 'Needs Android' : 'Needs iOS'} sides={sides} cell={(s) => info(s)?.minOs || dash} />
      <SheetRow title="Age rating" sides={sides} cell={(s) => info(s)?.age || dash} />
    </SideSheet>
  );
}

function BothStoresNumbers({ product, sides }: { product: PageProduct; sides: readonly Side[] }) {
  return (
    <div className="d-sheet-wrap">
      <table className="d-sheet">
        <thead>
          <tr>
            <th rowSpan={2} />
            <th colSpan={3}>
              <BrandIcon name="app-store" size={17} /> App Store
            </th>
            <th colSpan={4}>
              <BrandIcon name="google-play" size={17} /> Google Play
            </th>
            <th>Average</th>
          </tr>
          <tr>
            {['Average', 'Ratings', 'Updated', 'Average', 'Ratings', 'Installs', 'Updated', 'Google Play against the App Store'].map((h, i) => (
              <th key={i} scope="col">
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {sides.map((s) => {
            const ios = s.page?.info;
            const play = s.play?.info;
            return (
              <tr key={s.app.id} className={s.rivalId === null ? 'd-own' : undefined}>
                <th scope="row">
                  <span className="d-side-name">
                    <AppIcon app={s.app} size={30} />
                    <span>
                      {sideName(product, s)}
                      <small className="d-muted d-block">{s.app.developer}</small>
                    </span>
                  </span>
                </th>
                <td className="t-heading-h4">{ios?.rating ? ios.rating.toFixed(2) : dash}</td>
                <td>{countOrDash(ios?.ratings)}</td>
                <td>{dateText(ios?.updated)}</td>
                {play ? (
                  <>
                    <td>{play.rating ? play.rating.toFixed(2) : dash}</td>
                    <td>{countOrDash(play.ratings)}</td>
                    <td>{play.installs || dash}</td>
                    <td>{dateText(play.updated)}</td>
                  </>
                ) : (
                  <td colSpan={4} className="d-muted">
                    {s.app.store === 'play' || (s.rivalId === null && product.play)
                      ? 'Google Play has no page for it in this country, or it is being read'
                      : (
                        <>
                          No Android app added yet{' '}
                          <Button size="sm" icon="link" onClick={() => linkPlay(product, s)}>
                            Add its link
                          </Button>
                        </>
                      )}
                  </td>
                )}
                <td>{averageGap(play?.rating, ios?.rating)}</td>
              </tr>
            );
          })}
        </tbody>
        <tbody>
          <tr className="d-sheet-group">
            <th scope="rowgroup">What they write under the name</th>
            <td colSpan={3} className="t-label">
              Subtitle, 30 characters
            </td>
            <td colSpan={5} className="t-label">
              Short description, 80 characters
            </td>
          </tr>
          {sides.map((s) => (
            <tr key={s.app.id} className={s.rivalId === null ? 'd-own' : undefined}>
              <th scope="row">
                <span className="d-side-name">
                  <AppIcon app={s.app} size={22} />
                  <span>{sideName(product, s)}</span>
                </span>
              </th>
              <td colSpan={3}>{s.page?.info?.subtitle || dash}</td>
              <td colSpan={5}>{s.play?.info?.subtitle || dash}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function SideCategories({ product, sides, country }: { product: PageProduct; sides: readonly Side[]; country: string }) {
  const names = countryNames();
  const rows = Math.max(1, ...sides.map((s) => s.charts.length));
  const firsts = sides.map((s) => s.charts[0]);
  const list = medians(sides);
  const largest = Math.max(1, ...list.map((c) => c.median ?? 0));
  return (
    <>
      <SideSheet product={product} sides={sides}>
        <SheetGroup title={<><BrandIcon name="app-store" size={16} /> App Store</>} n={sides.length} />
        {Array.from({ length: rows }, (_, i) => (
          <tr key={i}>
            <th scope="row">
              {categoryTitle(i, firsts)}
              <small className="d-muted d-block">Top free</small>
              <small className="d-muted d-block">Top grossing</small>
            </th>
            {sides.map((s) => {
              const c = s.charts[i];
              if (!c) return <td key={s.app.id} className="d-muted">None</td>;
              return (
                <td key={s.app.id}>
                  <b>{c.name}</b>
                  <span className="d-block">{placeText(c.free ?? c.paid, c.checked)}</span>
                  <span className="d-block">{placeText(c.grossing, c.checked)}</span>
                </td>
              );
            })}
          </tr>
        ))}
        <SheetGroup title={<><BrandIcon name="google-play" size={16} /> Google Play</>} n={sides.length} />
        <SheetRow
          title="Category"
          sides={sides}
          cell={(s) =>
            s.play ? (
              <b>{s.play.info.categories?.[0]?.name ?? dash}</b>
            ) : s.app.store === 'play' || (s.rivalId === null && product.play) ? (
              <span className="d-muted">Being read, or not in this country</span>
            ) : (
              <Button kind="ghost" size="sm" icon="plus" onClick={() => linkPlay(product, s)}>
                Add its Google Play link
              </Button>
            )
          }
        />
        <SheetRow
          title="Store tags"
          sub="Google shows them mostly on game pages"
          sides={sides}
          cell={(s) =>
            s.play ? (
              s.play.info.tags?.length ? (
                <span className="d-chips">
                  {s.play.info.tags.map((t) => (
                    <span key={t} className="d-word">
                      {t}
                    </span>
                  ))}
                </span>
              ) : (
                <span className="d-muted">None shown</span>
              )
            ) : null
          }
        />
      </SideSheet>
      <section className="d-section">
        <h2 className="d-section-head t-heading-h4">How big the apps in each top 100 are</h2>
        <p className="d-muted">{`Ratings of the middle app in top free, ${names.name(country)}`}</p>
        {list.map((c) => {
          const inIt = sides.filter((s) => s.charts.some((x) => x.category === c.category && (x.free || x.paid)));
          return (
            <div key={c.category} className="d-median">
              <span>{c.name}</span>
              <span className="d-median-bar" style={{ width: `${((c.median ?? 0) / largest) * 100}%` }} />
              <span>{formats.n(c.median ?? 0)}</span>
              <span className="d-muted">
                {inIt.length ? (
                  <>
                    {inIt.map((s) => (
                      <AppIcon key={s.app.id} app={s.app} size={20} />
                    ))}{' '}
                    in this top 100
                  </>
                ) : (
                  'None of you is in this top 100'
                )}
              </span>
            </div>
          );
        })}
      </section>
    </>
  );
}

export interface Met {
  app: SideApp;
  keywords: number;
}

function AddRival({ product, app }: { product: PageProduct; app: SideApp }) {
  const add = engineMutation<unknown, { product: number; app: number }>('rival.add', {
    refresh: ['library', 'sides'],
    done: 'Competitor added',
  });
  const rivals = product.rivals as unknown as { ios: { id: number } | null }[];
  if (rivals.some((r) => r.ios?.id === app.id)) {
    return (
      <Button size="sm" icon="check" disabled>
        Added
      </Button>
    );
  }
  return (
    <Button size="sm" icon="plus" loading={add.running} onClick={() => add.run({ product: product.id, app: app.id })}>
      Add
    </Button>
  );
}

function SimilarApps({ product, country, sides }: { product: PageProduct; country: string; sides: readonly Side[] }) {
  const page = engineQuery<StorePage>('page', { app: product.ios?.id, country });
  const meet = engineQuery<{ meet: Met[] }>('idea', { id: product.id, country }).data?.meet ?? [];
  const similar = page.data?.similar ?? [];
  return (
    <div className="d-similar">
      <section className="d-section">
        <h2 className="d-section-head t-heading-h4">{`Apple shows these next to ${product.name}`}</h2>
        {page.error ? (
          <p className="d-muted">{page.error.message}</p>
        ) : page.data && similar.length === 0 ? (
          <p className="d-muted">Apple shows none in this country.</p>
        ) : (
          similar.map((app) => {
            const met = meet.find((m) => m.app.id === app.id);
            return (
              <div key={app.id} className="d-similar-app">
                <AppHoverCard app={app}>
                  <span className="d-similar-line">
                    <AppIcon app={app} size={40} />
                    <span className="d-similar-name">
                      <b>{app.name}</b>
                      <small className="d-muted d-block">{`${app.developer ?? ''}${app.category ? `, ${app.category}` : ''}`}</small>
                    </span>
                  </span>
                </AppHoverCard>
                {met && <small className="d-similar-met">{`In the top 10 for ${formats.n(met.keywords)} of your keywords`}</small>}
                <AddRival product={product} app={app} />
              </div>
            );
          })
        )}
      </section>
      <aside>
        {sides
          .filter((s) => s.rivalId !== null && (s.page?.byDeveloper?.length ?? 0) > 0)
          .map((s) => (
            <section key={s.app.id} className="d-section">
              <h3 className="t-heading-h5">
                <AppIcon app={s.app} size={22} />
                {` More from ${s.app.developer ?? ''}`}
              </h3>
              <p className="d-muted">{`They also make your competitor ${sideName(product, s)}.`}</p>
              {s.page!.byDeveloper!.slice(0, 8).map((app) => (
                <div key={app.id} className="d-similar-app">
                  <AppHoverCard app={app}>
                    <span className="d-similar-line">
                      <AppIcon app={app} size={30} />
                      <span className="d-similar-name">{app.name}</span>
                    </span>
                  </AppHoverCard>
                  <AddRival product={product} app={app} />
                </div>
              ))}
            </section>
          ))}
      </aside>
    </div>
  );
}
