// Maker's links and the analytics id come from the build (pages/.env).

const env = import.meta.env;

export const settings = Object.freeze({
  makerSite: env.VITE_MAKER_SITE ?? '',
  contactMail: env.VITE_CONTACT_MAIL ?? '',
  profilePage: env.VITE_PROFILE_PAGE ?? '',
  measurementId: env.VITE_GA_MEASUREMENT_ID ?? '',
});
