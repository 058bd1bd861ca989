#!/usr/bin/env bash
# Installs the smallest models of the catalogue (tiny: English-only for
# "en", multilingual for "de") from the model hub with orvane-speech's own
# install, into the store under XDG_DATA_HOME=$2, for the tests that need a
# model. Once per build tree: models already there are kept. Exits 77 (a
# skip) when the hub cannot be reached.
#   install_test_models.sh BIN DIR
set -uo pipefail
bin=$1
dir=$2
mkdir -p "$dir"
export XDG_DATA_HOME=$dir ORVANE_SPEECH_MODEL_SIZE=tiny
for language in en de; do
  coproc speech { "$bin" 2>"$dir/install-$language.err"; }
  printf '{"id":"i","command":"install","languages":["%s"]}\n' "$language" >&"${speech[1]}"
  reply=""
  while IFS= read -r -t 900 line <&"${speech[0]}"; do
    case "$line" in
      *'"event":"progress"'*) ;;
      *) reply=$line; break ;;
    esac
  done
  exec {speech[1]}>&-
  wait "$speech_PID"
  case "$reply" in
    *'"ready":true'*) echo "model for $language installed in $dir" ;;
    *"resolve host"* | *"connect to"* | *"Connection refused"* | *"timed out"* | *"Timeout"* | *"Network is unreachable"*)
      echo "SKIP: the model hub cannot be reached (${HF_ENDPOINT:-https://huggingface.co}): $reply"
      exit 77 ;;
    *)
      echo "the install of the $language model failed: ${reply:-no reply}" >&2
      cat "$dir/install-$language.err" >&2
      exit 1 ;;
  esac
  if [ -s "$dir/install-$language.err" ]; then
    echo "orvane-speech wrote to standard error:" >&2
    cat "$dir/install-$language.err" >&2
    exit 1
  fi
done
