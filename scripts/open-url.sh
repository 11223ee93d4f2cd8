#!/bin/sh
# Stands in for a web browser where there is none (the private Xvfb of the run
# command, the end-to-end test): notes each address the client asks to open,
# with the time, in the file named by PELMAR_OPENED_URLS, or on standard error.
# The client finds it through the BROWSER variable, as Qt looks for a browser.
out="${PELMAR_OPENED_URLS:-/dev/stderr}"
for url in "$@"; do
  printf '%s %s\n' "$(date '+%Y-%m-%dT%H:%M:%S')" "$url" >> "$out"
done
