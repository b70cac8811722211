import ReactGA from 'react-ga4';

export const PAGE_PATH = '/corvane/main';
export const PAGE_TITLE = 'Corvane App Homepage';

// One page view per start; a build without a measurement id sends nothing.
export function reportPageView(measurementId) {
  if (!measurementId) return;
  ReactGA.initialize(measurementId);
  ReactGA.send({ hitType: 'pageview', page: PAGE_PATH, title: PAGE_TITLE });
}
