// The page's kit: elements, controls, charts, formats, the virtual table, overlays and toasts.
export { classNames } from './classNames';
export { Icon, BrandIcon, iconNames, brandNames } from './Icon';
export { Logo, LogoMark } from './Logo';
export { Loader } from './Loader';
export { Button, IconButton, type ButtonProps } from './Button';
export { Tooltip } from './Tooltip';
export {
  AppTile,
  Badge,
  Bar,
  Change,
  EmptyState,
  Flag,
  KeyCap,
  Meter,
  Notice,
  Skeleton,
  TagChip,
} from './elements';
export {
  Checkbox,
  Field,
  RangeSlider,
  SearchBox,
  TextArea,
  TextField,
  Toggle,
  type Range,
} from './fields';
export { SegmentedTabs, type Tab } from './SegmentedTabs';
export { Sparkline } from '../charts/Sparkline';
export { LineChart, type Gap, type Marker, type Series } from '../charts/LineChart';
export { BarChart } from '../charts/BarChart';
export { smoothPath } from '../charts/smoothPath';
export { useWidth } from '../charts/useWidth';
export { formats, plural, dayText, agoText } from '../format/formats';
export { VirtualTable, type Column, type Sort, type VirtualTableHandle } from '../table/VirtualTable';
export { columnWidth } from '../table/columns';
export { useDismiss, useLayer } from '../overlays/dismiss';
export { Popover } from '../overlays/Popover';
export { OptionList, foldForSearch, type Option } from '../overlays/OptionList';
export { Select } from '../overlays/Select';
export { Menu, type MenuItem } from '../overlays/Menu';
export { Dialog } from '../overlays/Dialog';
export { HoverCard } from '../overlays/HoverCard';
export { ToastHost, useToast, type Toast } from '../overlays/Toast';
