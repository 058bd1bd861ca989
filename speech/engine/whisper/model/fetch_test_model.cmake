# Downloads a model that the model tests use (REPO: openai/whisper-tiny.en
# or openai/whisper-tiny, each at a pinned commit) from the model hub into
# DEST, once per build tree: each file is checked for its size and SHA-256,
# and the directory is renamed into place only when all are. HF_ENDPOINT
# replaces the hub's address when set. When the hub cannot be reached, says
# so and leaves DEST absent: the model tests then skip.
#   cmake -DREPO=openai/whisper-tiny.en -DDEST=<dir> -P fetch_test_model.cmake
if(REPO STREQUAL "openai/whisper-tiny.en")
  set(commit "87c7102498dcde7456f24cfd30239ca606ed9063")
  set(files
    "config.json|1937|b5366317df280f79e6cc366f259f379674f81a8721d458acf2e00680ccb10b1d"
    "generation_config.json|1621|38744c19d5cede6ff4dab5079c6d6ddc02ca726960bbef208fb602ad5a030eab"
    "preprocessor_config.json|184990|9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666"
    "tokenizer.json|2405679|5eb60cec1e77aeeb6869a2bb5a8e01a84c3fe5d072d75369343021fe6f5310d0"
    "vocab.json|798156|3ba3c3109ff33976c4bd966589c11ee14fcaa1f4c9e5e154c2ed7f99d80709e7"
    "merges.txt|456318|1ce1664773c50f3e0cc8842619a93edc4624525b728b188a9e0be33b7726adc5"
    "model.safetensors|151060136|db59695928ded6043adaef491a53ef4e12da9611184d77c53baa691a60b958ad")
elseif(REPO STREQUAL "openai/whisper-tiny")
  set(commit "169d4a4341b33bc18d8881c4b69c2e104e1cc0af")
  set(files
    "config.json|1983|ffdccec4f3211f4c63310f2b7098f309fe70f3952cedc5e4d11e43f5b2379b98"
    "generation_config.json|3747|a5d5325911f16e74001a72fa13d6e208eee51548f994646de1f4b4cc8b35b512"
    "preprocessor_config.json|184990|9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666"
    "tokenizer.json|2480466|27fc476bfe7f17299480be2273fc0608e4d5a99aba2ab5dec5374b4482d1a566"
    "vocab.json|835550|8f680bba319e01a653d2e8a5dbc17a9157179e0576e6ce74ce0c06356c6e24f9"
    "merges.txt|493869|2df2990a395e35e8dfbc7511e08c12d56018d8d04691e0133e5d63b21e154dc6"
    "model.safetensors|151061672|7ebd0e69e78190ffe1438491fa05cc1f5c1aa3a4c4db3bc1723adbb551ea2395")
else()
  message(FATAL_ERROR "REPO must be openai/whisper-tiny.en or openai/whisper-tiny")
endif()
set(repo "${REPO}")

if(NOT DEST)
  message(FATAL_ERROR "DEST is not set")
endif()
if(EXISTS "${DEST}/model.safetensors")
  message(STATUS "${repo} is already in ${DEST}")
  return()
endif()
set(endpoint "https://huggingface.co")
if(DEFINED ENV{HF_ENDPOINT} AND NOT "$ENV{HF_ENDPOINT}" STREQUAL "")
  string(REGEX REPLACE "/+$" "" endpoint "$ENV{HF_ENDPOINT}")
endif()
set(partial "${DEST}.partial")
file(REMOVE_RECURSE "${partial}")
file(MAKE_DIRECTORY "${partial}")
foreach(entry IN LISTS files)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 size)
  list(GET fields 2 sha)
  set(url "${endpoint}/${repo}/resolve/${commit}/${name}")
  file(DOWNLOAD "${url}" "${partial}/${name}" STATUS status TIMEOUT 600 INACTIVITY_TIMEOUT 60)
  list(GET status 0 code)
  if(NOT code EQUAL 0)
    list(GET status 1 why)
    file(REMOVE_RECURSE "${partial}")
    message("The model hub cannot be reached (${url}: ${why}); the model tests will skip.")
    return()
  endif()
  file(SIZE "${partial}/${name}" got)
  file(SHA256 "${partial}/${name}" digest)
  if(NOT got EQUAL size OR NOT digest STREQUAL sha)
    file(REMOVE_RECURSE "${partial}")
    message(FATAL_ERROR "${url} arrived damaged: ${got} bytes (expected ${size}), SHA-256 ${digest}")
  endif()
endforeach()
file(RENAME "${partial}" "${DEST}")
message(STATUS "${repo} downloaded into ${DEST}")
