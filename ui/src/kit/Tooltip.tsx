import type { ReactNode } from 'react';
import { classNames } from './classNames';

// Shown on hover and keyboard focus by the style sheet alone.
export function Tooltip({
  text,
  below,
  end,
  children,
}: {
  text: ReactNode;
  below?: boolean;
  end?: boolean;
  children: ReactNode;
}) {
  return (
    <span className={classNames('a-tooltip', below && 'a-tooltip-below', end && 'a-tooltip-end')}>
      {children}
      <span className="a-tooltip-text" role="tooltip">
        {text}
      </span>
    </span>
  );
}
