import ReactGA from 'react-ga4';

export const PAGE_PATH = '/corvane/main';
export const PAGE_TITLE = 'Corvane App Homepage';

// One page view per start; a build without a measurement id sends nothing.
// The config step would send a page view of its own (with the document's
// path and title), so it is told not to.
export function reportPageView(measurementId) {
  if (!measurementId) return;
  ReactGA.initialize(measurementId, { gtagOptions: { send_page_view: false } });
  ReactGA.send({ hitType: 'pageview', page: PAGE_PATH, title: PAGE_TITLE });
}
