#!/bin/sh
# Draws the splash picture into resources/beside/Splash/quorvale-splash.png.
set -e
cd "$(dirname "$0")/.."
mkdir -p resources/beside/Splash
convert -size 420x230 gradient:'#1f4e79'-'#4f8fc6' \
  \( src/gui/quorvale.png -resize 96x96 \) -geometry +28+52 -composite \
  -fill white -font Liberation-Sans-Bold -pointsize 44 -annotate +140+110 'Quorvale' \
  -fill '#dbe9f6' -font Liberation-Sans -pointsize 16 \
  -annotate +142+140 'Blobs between files and SQL Server' \
  -fill '#dbe9f6' -pointsize 12 -annotate +142+200 'Download a field into files  -  upload files as rows' \
  resources/beside/Splash/quorvale-splash.png
