// The outside sites that the page opens in the user's browser. Their addresses are fixed
// when the page is built, like the rest of the program's identity; code builds only the
// paths and queries under them.
export const outsideSites = {
  appStore: 'https://apps.apple.com',
  googlePlay: 'https://play.google.com',
  sensorTower: 'https://app.sensortower.com',
  chatgpt: 'https://chatgpt.com',
  claude: 'https://claude.ai',
  gemini: 'https://gemini.google.com',
  maker: 'https://quorvix.app',
} as const;

export const makerSite = outsideSites.maker;
