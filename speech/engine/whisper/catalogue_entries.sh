#!/usr/bin/env bash
# Prints the catalogue entries (catalogue.cpp) of hub repositories at their
# newest commit: each model file's size and SHA-256, the model's own files as
# its row of entries() and, commented out, the files of its family that
# sharedFiles() holds (the same for every model of the family). A large
# file's HEAD answer carries them (X-Linked-Size, and X-Linked-Etag or ETag
# holding the SHA-256: 64 hex digits); any other file is downloaded and
# hashed.
#   catalogue_entries.sh openai/whisper-tiny.en openai/whisper-tiny ...
# Honours HF_ENDPOINT, as the engine does.
set -euo pipefail
endpoint=${HF_ENDPOINT:-https://huggingface.co}
endpoint=${endpoint%/}
files=(config.json generation_config.json vocab.json merges.txt tokenizer.json
  preprocessor_config.json model.safetensors)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
header() { tr -d '\r' | awk -F': ' -v h="$1" 'tolower($1)==h {print $2}' | tail -1; }
for repo in "$@"; do
  commit=$(curl -sfI -H 'Accept-Encoding: identity' "$endpoint/$repo/resolve/main/config.json" |
    header x-repo-commit)
  english=false
  [[ $repo == *.en ]] && english=true
  echo "{ModelSize::?, $english, \"$repo\", \"$commit\","
  shared=()
  for f in "${files[@]}"; do
    url="$endpoint/$repo/resolve/$commit/$f"
    head=$(curl -sfI -H 'Accept-Encoding: identity' "$url")
    size=$(header x-linked-size <<<"$head")
    etag=$(header x-linked-etag <<<"$head")
    [ -n "$etag" ] || etag=$(header etag <<<"$head")
    etag=${etag#W/}
    etag=${etag//\"/}
    if [ -n "$size" ] && [[ $etag =~ ^[0-9a-f]{64}$ ]]; then
      sha=$etag
    else
      curl -sfL -o "$scratch/file" "$url"
      size=$(stat -c %s "$scratch/file")
      sha=$(sha256sum "$scratch/file" | cut -d' ' -f1)
    fi
    case $f in
      config.json | generation_config.json | model.safetensors) echo " {\"$f\", $size, \"$sha\"}," ;;
      *) shared+=("// {\"$f\", $size, \"$sha\"},") ;;
    esac
  done
  echo "},"
  printf '%s\n' "${shared[@]}"
done
