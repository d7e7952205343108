# Settings fixed per build. Each is a cache variable written into one generated header,
# kelvaro_settings.h; tests build their objects with values of their own.
set(KELVARO_SERVICE_URL "http://127.0.0.1:8420/" CACHE STRING "Base URL of the remote service")
set(KELVARO_ANALYTICS_ID "UA-00000000-1" CACHE STRING "Analytics tracking identifier")
set(KELVARO_FACEBOOK_APP_ID "000000000000000" CACHE STRING "Facebook application identifier")
set(KELVARO_ADMOB_ANDROID "ca-app-pub-0000000000000000/0000000000" CACHE STRING "Banner ad unit for Android")
set(KELVARO_ADMOB_IOS "ca-app-pub-0000000000000000/1111111111" CACHE STRING "Banner ad unit for iOS")
set(KELVARO_WEBSITE_URL "https://www.kelvaro.fr/" CACHE STRING "Web-site link of the connection screen")
set(KELVARO_SHARE_URL "https://www.kelvaro.fr/" CACHE STRING "Link of a shared post")
set(KELVARO_FACEBOOK_PREFIX "KV" CACHE STRING "Two-capital-letter prefix of the Facebook sign-in password")
set(KELVARO_FACEBOOK_SUFFIX "LO" CACHE STRING "Two-capital-letter suffix of the Facebook sign-in password")
set(KELVARO_OPTIONS_KEY "Kv7mQ2xR9pLw4NcT8bZs" CACHE STRING "Key of the saved options file")

configure_file(${CMAKE_CURRENT_LIST_DIR}/kelvaro_settings.h.in ${CMAKE_BINARY_DIR}/generated/kelvaro_settings.h @ONLY)
