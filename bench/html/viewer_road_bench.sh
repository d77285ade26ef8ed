#!/bin/sh
# The viewer's road bench on a virtual screen of 1280 x 800 (the first free display at or above
# $KIV_XVFB_SERVERNUM, 99 unless set): the 1.25 MB and the 5 MB newsletter, each in a process of
# its own, each also opened as the mail view opens one ("host"), then the 5 MB one with "Bilder laden".
#   viewer_road_bench.sh <kiv_bench_html_viewer_road>
bench="$1"
for args in "1.25" "1.25 host" "5" "5 host" "5 bilder"; do
  echo "== $args"
  # shellcheck disable=SC2086
  xvfb-run -n "${KIV_XVFB_SERVERNUM:-99}" -a -s "-screen 0 1280x800x24 -noreset" env QT_QPA_PLATFORM=xcb "$bench" $args
done
