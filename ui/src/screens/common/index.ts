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
export { appIdOf, appIconOf, cardAppOf, productIconOf, type AppRef } from './apps';
export { AppHoverCard, AppCard, appDestination, type CardApp } from './AppCards';
export { StoreHead, Screenshots, Lightbox, Languages, RatingBig } from './StorePanels';
export { titleWords, languageNames, fieldLimits, sizeText, shortDate, monthYear, type StorePage, type StoreRecord } from './storePage';
export {
  LongerSearches,
  CountrySuggestions,
  SuggestionNews,
  NameSearches,
  SuggestLetters,
  WordSuggestions,
  type Brand,
  type SuggestEntry,
} from './Suggestions';
export { typedWords, suggestionMove, placeIn } from './suggestWords';
export { AskAi, SummarizeLinks, useOpenAiChat, type AskCompetitor } from './AskAi';
export { aiChats, questionsFor, summaryQuestion, chatAddress } from './aiQuestions';
export { DifficultyWhy, type DifficultyDetail } from './DifficultyWhy';
