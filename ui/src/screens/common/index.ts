export {
  PageLayout,
  CopyText,
  Section,
  AppIcon,
  CountryName,
  CountryPicker,
  CountryChooser,
  Stars,
  TableWait,
  LoadError,
  Metric,
  Chip,
} from './layout';
export { WordsInput } from './WordsInput';
export { splitWords, mergeWords } from './words';
export { countryMatches } from './countries';
export { AppHoverCard, appIdOf, appIconOf, type AppRef } from './apps';
