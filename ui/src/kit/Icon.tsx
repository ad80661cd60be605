import brands from 'virtual:brands';
import icons from 'virtual:icons';
import { classNames } from './classNames';

export const iconNames = Object.keys(icons);
export const brandNames = Object.keys(brands);

interface IconProps {
  name: string;
  size?: number;
  className?: string;
  label?: string;
}

function a11y(label?: string) {
  return label ? { role: 'img', 'aria-label': label } : { 'aria-hidden': true };
}

export function Icon({ name, size = 16, className, label }: IconProps) {
  return (
    <svg
      className={classNames('a-icon', className)}
      width={size}
      height={size}
      viewBox="0 0 256 256"
      fill="currentColor"
      focusable="false"
      {...a11y(label)}
    >
      <path d={icons[name] ?? ''} />
    </svg>
  );
}

export function BrandIcon({ name, size = 16, className, label }: IconProps) {
  const mark = brands[name];
  const [, , w, h] = (mark?.box ?? '0 0 24 24').split(' ').map(Number);
  return (
    <svg
      className={classNames('a-brand', className)}
      width={(size * w) / Math.max(w, h)}
      height={(size * h) / Math.max(w, h)}
      viewBox={mark?.box ?? '0 0 24 24'}
      fill="currentColor"
      focusable="false"
      {...a11y(label)}
    >
      <g transform={mark?.transform}>
        {mark?.paths.map((p, i) => (
          <path key={i} d={p.d} fill={p.fill} fillRule="evenodd" clipRule="evenodd" />
        ))}
      </g>
    </svg>
  );
}
