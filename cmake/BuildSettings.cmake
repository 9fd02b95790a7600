# Deployment values, written into one generated header (build_settings.h).
# Provider API roots are the public addresses; the maker's own services default
# to empty, and an empty address makes its feature report "not configured".

set(VERBISLE_OPENAI_ROOT "https://api.openai.com/v1" CACHE STRING "OpenAI API root")
set(VERBISLE_ANTHROPIC_ROOT "https://api.anthropic.com/v1" CACHE STRING "Anthropic API root")
set(VERBISLE_QWEN_ROOT "https://dashscope-intl.aliyuncs.com" CACHE STRING "DashScope (international) API root")
set(VERBISLE_GEMINI_ROOT "https://generativelanguage.googleapis.com/v1" CACHE STRING "Gemini API root")
set(VERBISLE_CLOUDFLARE_ROOT "https://api.cloudflare.com" CACHE STRING "Cloudflare API root")
set(VERBISLE_DEEPSEEK_ROOT "https://api.deepseek.com" CACHE STRING "DeepSeek API root")
set(VERBISLE_OPENROUTER_ROOT "https://openrouter.ai/api/v1" CACHE STRING "OpenRouter API root")

set(VERBISLE_RELAY_URLS "" CACHE STRING "Relay base addresses, separated by ';'")
set(VERBISLE_CONFIG_SERVER "" CACHE STRING "Configuration server base address (serves /verbisle/cfgmac.json and /verbisle/models.json)")
set(VERBISLE_CONFIG_BACKUP_SERVER "" CACHE STRING "Backup configuration server base address")
set(VERBISLE_AUTH_URL "" CACHE STRING "Account backend base address")
set(VERBISLE_AUTH_ANON_KEY_SCRAMBLED "" CACHE STRING "Account backend anonymous key, scrambled (Base64 of the key XOR the scrambling text)")
set(VERBISLE_AUTH_ANON_KEY_SCRAMBLER "verbisle-anon-key" CACHE STRING "Scrambling text of the anonymous key")
set(VERBISLE_EMAIL_VERIFY_URL "" CACHE STRING "E-mail confirmation site base address")
set(VERBISLE_WEBSITE_URL "" CACHE STRING "Product web site")
set(VERBISLE_CLOUDFLARE_ACCOUNT_ID "" CACHE STRING "Cloudflare account id used by relayed Workers AI models (32 hex digits)")
set(VERBISLE_IP_LOOKUP_URL "" CACHE STRING "Primary public IP lookup service (answers JSON with \"ip\")")
set(VERBISLE_IP_LOOKUP_BACKUP_URL "" CACHE STRING "Backup public IP lookup service (path /geoip)")
set(VERBISLE_STORAGE_KEY "Vb7qLm2xR9tZp4wK8nD3hF6jS1eGc5yUa0" CACHE STRING "Model-list storage key text (34 printable ASCII characters)")
set(VERBISLE_CLIENT_TOKEN_SECRET "verbisle-client-token" CACHE STRING "Key of the relay client and device tokens")
set(VERBISLE_SIGN_OUT_MARKER "00000000-0000-4000-8000-000000000000" CACHE STRING "User id the backend records for a sign-out")

string(LENGTH "${VERBISLE_STORAGE_KEY}" _storage_key_length)
if(NOT _storage_key_length EQUAL 34 OR NOT VERBISLE_STORAGE_KEY MATCHES "^[ -~]+$")
  message(FATAL_ERROR "VERBISLE_STORAGE_KEY must be 34 printable ASCII characters")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
