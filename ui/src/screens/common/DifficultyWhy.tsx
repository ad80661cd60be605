import { useRef, useState } from 'react';
import { ShellCommands } from '../../engine';
import { IconButton, Popover, formats } from '../../kit';
import { outsideSites } from '../../state/sites';
import { AppIcon, Section } from './layout';

// A keyword's difficulty as the engine's keyword answers give it, with each top app's share.
export interface DifficultyDetail {
  difficulty?: { value: number; fromRatings: number; fromNames: number } | null;
  top: {
    rank: number;
    app: { id: number; name: string; icon?: string | null } | number;
    ratings?: number | null;
    fromRatings?: number | null;
    fromName?: number | null;
  }[];
}

const appOf = (e: DifficultyDetail['top'][number]) => (typeof e.app === 'number' ? { id: e.app, name: String(e.app) } : e.app);

// Why the keyword has its difficulty: the two parts, and each top app's share in a popover;
// with a hint under the two parts where the screen gives one.
export function DifficultyWhy({ detail, hint }: { detail: DifficultyDetail; hint?: string }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const d = detail.difficulty;
  if (!d) return null;
  const one = (v: number) => (Math.round(v * 10) / 10).toFixed(1);
  return (
    <Section
      title={`Why difficulty is ${d.value}`}
      right={<IconButton ref={anchor} size="sm" icon="info" label="How difficulty is counted" onClick={() => setOpen(!open)} aria-expanded={open} />}
    >
      <dl className="d-facts">
        <div>
          <dt>From their ratings</dt>
          <dd>{`${Math.round(d.fromRatings)} of 80`}</dd>
        </div>
        <div>
          <dt>From their names</dt>
          <dd>{`${Math.round(d.fromNames)} of 20`}</dd>
        </div>
      </dl>
      {hint && <p className="d-hint">{hint}</p>}
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} width={560} label="Difficulty">
        <div className="d-pop d-difficulty">
          <h3 className="t-heading-h4">{`Difficulty ${d.value}`}</h3>
          <p className="d-muted">Each of the top 10 apps gives up to 10 points</p>
          <p className="d-difficulty-key">
            <span className="d-key-ratings">{`Ratings ${Math.round(d.fromRatings)} of 80`}</span>
            <span className="d-key-name">{`Keyword in the name ${Math.round(d.fromNames)} of 20`}</span>
          </p>
          <table>
            <thead>
              <tr>
                <th>App</th>
                <th>Ratings</th>
                <th>Points</th>
              </tr>
            </thead>
            <tbody>
              {detail.top.slice(0, 10).map((e) => {
                const app = appOf(e);
                const r = e.fromRatings ?? 0;
                const n = e.fromName ?? 0;
                return (
                  <tr key={`${e.rank}-${app.id}`}>
                    <td>
                      <span className="d-difficulty-app">
                        <AppIcon app={app} size={24} />
                        {app.name}
                      </span>
                    </td>
                    <td>{formats.n(e.ratings ?? 0)}</td>
                    <td>
                      <span className="d-difficulty-bar" aria-hidden="true">
                        <span className="d-key-ratings" style={{ width: `${r * 10}%` }} />
                        <span className="d-key-name" style={{ width: `${n * 10}%` }} />
                      </span>
                      {one(r + n)}
                    </td>
                  </tr>
                );
              })}
            </tbody>
            <tfoot>
              <tr>
                <td colSpan={2}>Total</td>
                <td>{d.value}</td>
              </tr>
            </tfoot>
          </table>
          <p className="d-muted">It says how strong the others are, not if you should try.</p>
          <a
            href={`${outsideSites.maker}/docs/how-difficulty-works`}
            onClick={(e) => {
              e.preventDefault();
              void ShellCommands.open(`${outsideSites.maker}/docs/how-difficulty-works`);
            }}
          >
            The whole formula, on our site
          </a>
        </div>
      </Popover>
    </Section>
  );
}
