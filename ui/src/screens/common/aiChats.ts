// The outside AI chats a question can be opened in; each takes the question in "q".
export interface AiChat {
  name: string;
  brand: string;
  address: string;
}

export const aiChats: readonly AiChat[] = [
  { name: 'ChatGPT', brand: 'openai', address: 'https://chatgpt.com/' },
  { name: 'Claude', brand: 'claude', address: 'https://claude.ai/new' },
  { name: 'Gemini', brand: 'gemini', address: 'https://gemini.google.com/app' },
];

export function chatLink(chat: AiChat, question: string): string {
  return `${chat.address}?q=${encodeURIComponent(question)}`;
}
