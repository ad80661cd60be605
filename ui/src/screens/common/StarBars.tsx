// The split of ratings or reviews by stars: five lines, five stars first.
import { Bar, Icon, formats } from '../../kit';

export function StarBars({ stars }: { stars: readonly number[] }) {
  const most = Math.max(1, ...stars);
  return (
    <div className="d-starbars">
      {stars.slice(0, 5).map((count, i) => (
        <div key={i} className="d-starbar">
          <span className="d-starbar-n">
            {5 - i}
            <Icon name="star-fill" size={11} />
          </span>
          <Bar value={count / most} height={6} />
          <span className="d-starbar-count">{formats.n(count)}</span>
        </div>
      ))}
    </div>
  );
}
