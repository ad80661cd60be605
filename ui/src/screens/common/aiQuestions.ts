// The ready questions for an outside AI, and the chats that take them.
import { outsideSites } from '../../state/sites';

export const aiChats = [
  { name: 'ChatGPT', brand: 'openai', address: `${outsideSites.chatgpt}/` },
  { name: 'Claude', brand: 'claude', address: `${outsideSites.claude}/new` },
  { name: 'Gemini', brand: 'gemini', address: `${outsideSites.gemini}/app` },
] as const;

export type AiChat = (typeof aiChats)[number];

export const chatAddress = (chat: AiChat, question: string) => `${chat.address}?q=${encodeURIComponent(question)}`;

export function summaryQuestion(names: readonly string[], links: readonly string[], oneApp: boolean): string {
  if (oneApp)
    return (
      "Look at this app's public store page and summarize it for an app maker: what it promises, who it is for, " +
      'what the screenshots show first, and what the newest reviews praise and complain about. ' +
      `${names.join(', ')}: ${links.join(' ')}`
    );
  return (
    'Compare these apps from their public store pages: what each one promises in its name and subtitle, ' +
    'what the first screenshots show, the price, and what people complain about. ' +
    names.map((n, i) => `${n}: ${links[i] ?? ''}`).join(' ; ')
  );
}

export interface KeywordNumbers {
  tracked: number;
  ranked: number;
}

// The ready questions of a page about the user's own numbers.
export function questionsFor(
  page: string,
  P: string,
  C: string,
  competitor: string | null | undefined,
  numbers?: KeywordNumbers | null,
): string[] {
  const R = competitor || 'my competitors';
  switch (page) {
    case 'keywords':
      if (numbers && numbers.tracked === 0)
        return [
          `Suggest keywords for ${P} in ${C} from the words my competitors rank for, with popularity and difficulty, and add the ones I pick.`,
          `Which keyword starters for ${P} are worth tracking in ${C}?`,
        ];
      if (numbers && numbers.ranked === 0)
        return [
          `${P} has no rank in ${C} for any keyword I track. Which apps hold the top places for them, and which words do their names and subtitles share?`,
          `Which of my keywords in ${C} are the easiest to get into, by difficulty and popularity?`,
          `Write a name and subtitle for ${P} that use my keywords for ${C}, within the limits.`,
        ];
      return [
        `Group the keywords of ${P} in ${C} by rank (top 10, 11 to 30, further) and tell me which ones moved this week.`,
        `Which keywords of ${P} in ${C} have high popularity and low difficulty but no rank yet?`,
        `Write three subtitles under 30 characters for ${P} using my best keywords in ${C}.`,
      ];
    case 'discover':
      return [
        `Find words ${R} rank for in ${C} and ${P} does not. Show popularity and difficulty.`,
        `Which keyword starters for ${P} are worth tracking in ${C}?`,
        `Look at the top charts of my category in ${C} and list words their names share.`,
      ];
    case 'competitors':
    case 'rival':
      return [
        `Compare the store pages of ${P} and ${R} in ${C}: name, subtitle, first screenshots and price.`,
        `What did ${R} change on the store page lately, and did their ranks move after it?`,
        `Where does ${competitor || 'each competitor'} rank in ${C} that ${P} does not?`,
      ];
    case 'reviews':
      return [
        `What do people complain about in the reviews of ${P} and ${R}? Compare by topic.`,
        `Which complaints about ${R} could ${P} answer in its store text?`,
        `Read the newest reviews of ${P} in ${C} and sort them by what they ask for.`,
      ];
    case 'ratings':
      return [
        `How did the ratings of ${P} change by country this month?`,
        `Which competitor gained the most ratings in ${C} this month?`,
      ];
    case 'charts':
      return [
        `Where does ${P} stand in the charts of its category in ${C}, and who is around it?`,
        `Did the last version of ${P} move its chart places?`,
      ];
    case 'copy':
      return [
        `Do ASO work for ${P} in ${C} with Quorvix: draft a new name, subtitle and keyword field within the limits from my ranks, and save the one I pick as a draft.`,
        `Check my draft for ${P}: which tracked keywords does it miss and which words repeat?`,
      ];
    case 'history':
      return [
        `What happened to the ranks of ${P} in ${C} this week, and who passed me?`,
        `Which keywords of ${P} dropped out of the top 10 lately, and when?`,
      ];
    default:
      return [
        `What changed for ${P} this week in ${C}?`,
        `Which keywords of ${P} dropped this week in ${C}, and who passed me?`,
        `Which competitor of ${P} gained the most ratings this month?`,
        `Write three subtitles under 30 characters for ${P} using my best keywords.`,
      ];
  }
}
