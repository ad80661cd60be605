import type { ButtonHTMLAttributes, ReactNode, Ref } from 'react';
import { classNames } from './classNames';
import { BrandIcon, Icon } from './Icon';
import { Loader } from './Loader';
import { Tooltip } from './Tooltip';

export interface ButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type'> {
  kind?: 'plain' | 'main' | 'ghost' | 'danger';
  size?: 'sm' | 'md' | 'lg' | 'xl';
  icon?: string;
  brand?: string;
  iconRight?: string;
  loading?: boolean;
  pressed?: boolean;
  block?: boolean;
  type?: 'button' | 'submit' | 'reset';
  children?: ReactNode;
  ref?: Ref<HTMLButtonElement>;
}

const pictureSize = { xl: 20, lg: 18, md: 15, sm: 15 };

export function Button({
  kind = 'plain',
  size = 'md',
  icon,
  brand,
  iconRight,
  loading,
  pressed,
  block,
  type = 'button',
  disabled,
  children,
  className,
  ...rest
}: ButtonProps) {
  const px = pictureSize[size];
  const lead = loading ? (
    <Loader size={px} />
  ) : icon ? (
    <Icon name={icon} size={px} />
  ) : brand ? (
    <BrandIcon name={brand} size={px} />
  ) : null;
  const hasChildren = children !== undefined && children !== null && children !== false;
  return (
    <button
      type={type}
      className={classNames(
        'a-btn',
        `a-btn-${kind}`,
        `a-btn-${size}`,
        !hasChildren && 'a-btn-square',
        block && 'a-btn-block',
        className,
      )}
      disabled={disabled || loading}
      aria-pressed={pressed}
      aria-busy={loading || undefined}
      {...rest}
    >
      {lead}
      {hasChildren && <span>{children}</span>}
      {iconRight && <Icon name={iconRight} size={12} className="a-soft" />}
    </button>
  );
}

export function IconButton({ label, className, ...rest }: ButtonProps & { label: string }) {
  return (
    <Tooltip text={label}>
      <Button kind="ghost" aria-label={label} className={className} {...rest} />
    </Tooltip>
  );
}
