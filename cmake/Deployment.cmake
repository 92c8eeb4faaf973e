# Deployment values: deployment.json at the repository root gives the defaults, the RUVO_*
# cache variables the values of this build. They are read here and nowhere else, and escaped
# once, the same way for the two languages that take them as string literals (C++ and JSON):
# - RUVO_<NAME>_C: each text, escaped, for the desktop program's generated header;
# - RUVO_HBO_DOMAINS_C and RUVO_HBO_DOMAIN_COUNT: the domain list as C++ array elements;
# - RUVO_DEPLOYMENT_JSON: the values as one JSON file, for the page, the streaming page's
#   bridge script and the fake streaming site.
set(ruvo_deployment_file "${PROJECT_SOURCE_DIR}/deployment.json")
file(READ "${ruvo_deployment_file}" ruvo_deployment_defaults)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ruvo_deployment_file}")

# Text as the inside of a C++ or JSON string literal: the two escapes they share.
function(ruvo_escape out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(ruvo_deployment "${ruvo_deployment_defaults}")
macro(ruvo_deployment_text variable key doc)
  string(JSON ruvo_default GET "${ruvo_deployment_defaults}" ${key})
  set(${variable} "${ruvo_default}" CACHE STRING "${doc}")
  ruvo_escape(${variable}_C "${${variable}}")
  string(JSON ruvo_deployment SET "${ruvo_deployment}" ${key} "\"${${variable}_C}\"")
endmacro()

ruvo_deployment_text(RUVO_ROOMS_URL rooms_url "Built-in rooms server base URL (https, no trailing /)")
ruvo_deployment_text(RUVO_SIGN_IN_ORIGIN sign_in_origin "Origin of the web sign-in page")
ruvo_deployment_text(RUVO_SITE_ORIGIN site_origin "Origin of the invite and information site")
ruvo_deployment_text(RUVO_IDENTITY_TOOLKIT_BASE identity_toolkit_base "Base URL of the Identity Toolkit API")
ruvo_deployment_text(RUVO_SECURE_TOKEN_BASE secure_token_base "Base URL of the Secure Token API")
ruvo_deployment_text(RUVO_FIREBASE_PROJECT_ID firebase_project_id "Identity service project id")
ruvo_deployment_text(RUVO_FIREBASE_API_KEY firebase_api_key "Identity service web API key")
ruvo_deployment_text(RUVO_ART_HOST art_host "Image host of the streaming service's title art")
ruvo_deployment_text(RUVO_HBO_START_URL hbo_start_url "Root page of the streaming service's web player")

string(JSON ruvo_domain_count LENGTH "${ruvo_deployment_defaults}" hbo_domains)
math(EXPR ruvo_last_domain "${ruvo_domain_count} - 1")
set(ruvo_default_domains "")
foreach(i RANGE ${ruvo_last_domain})
  string(JSON ruvo_domain GET "${ruvo_deployment_defaults}" hbo_domains ${i})
  list(APPEND ruvo_default_domains "${ruvo_domain}")
endforeach()
set(RUVO_HBO_DOMAINS "${ruvo_default_domains}" CACHE STRING
    "Streaming service domains: two web-player domains, the image host's domain, the owner's domain")

list(LENGTH RUVO_HBO_DOMAINS RUVO_HBO_DOMAIN_COUNT)
set(RUVO_HBO_DOMAINS_C "")
set(ruvo_domains_json "")
foreach(ruvo_domain IN LISTS RUVO_HBO_DOMAINS)
  ruvo_escape(ruvo_domain "${ruvo_domain}")
  string(APPEND RUVO_HBO_DOMAINS_C "\"${ruvo_domain}\", ")
  list(APPEND ruvo_domains_json "\"${ruvo_domain}\"")
endforeach()
list(JOIN ruvo_domains_json "," ruvo_domains_json)
string(JSON ruvo_deployment SET "${ruvo_deployment}" hbo_domains "[${ruvo_domains_json}]")

set(RUVO_DEPLOYMENT_JSON "${CMAKE_BINARY_DIR}/deployment.json")
file(CONFIGURE OUTPUT "${RUVO_DEPLOYMENT_JSON}" CONTENT "${ruvo_deployment}\n")
