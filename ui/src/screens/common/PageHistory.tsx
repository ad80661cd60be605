// The list of a store page's kept changes, newest first.
import { engineQuery } from '../../engine';
import { EmptyState, Icon, formats } from '../../kit';
import { countryNames } from '../../state';
import { changeBody, changeIcon, changeTitle, screenshotsHint, type PageChange } from './pageChanges';

const nothing = (text: string | null | undefined) => (text ? text : 'Nothing');
const noon = (day: string) => new Date(`${day}T12:00:00`);

function BothTexts({ change }: { change: PageChange }) {
  return (
    <div className="d-both">
      <div>
        <span className="t-label">Before</span>
        <p>{nothing(change.before)}</p>
      </div>
      <div>
        <span className="t-label">Now</span>
        <p>{nothing(change.after)}</p>
      </div>
    </div>
  );
}

export function PageChangeBody({ change }: { change: PageChange }) {
  const body = changeBody(change.what);
  if (body === 'hint') return <p className="d-muted">{screenshotsHint(change.after)}</p>;
  if (body === null) return null;
  return (
    <details className="d-read-both" open={body === 'open'}>
      <summary>Read both</summary>
      <BothTexts change={change} />
    </details>
  );
}

export function PageHistory({ app }: { app: number }) {
  const names = countryNames();
  const { data } = engineQuery<PageChange[]>('page.changes', { app, limit: 300 });
  if (!data) return null;
  if (data.length === 0)
    return (
      <EmptyState icon="clock-counter-clockwise" title="No change yet">
        The page is read every day. New versions, names, texts and screenshots are kept here with their old versions.
      </EmptyState>
    );
  return (
    <ol className="d-pagelog">
      {data.map((c) => (
        <li key={c.id}>
          <span className="d-pagelog-day d-muted">{formats.day(noon(c.day))}</span>
          <Icon name={changeIcon(c.what)} size={18} />
          <div className="d-pagelog-body">
            <h3 className="t-heading-h5">
              {changeTitle(c)} <small className="d-muted">{names.name(c.country)}</small>
            </h3>
            <PageChangeBody change={c} />
          </div>
        </li>
      ))}
    </ol>
  );
}
