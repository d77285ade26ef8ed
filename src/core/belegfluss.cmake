# The default transfer-rule lists, compiled into kiv_core (the server builds its defaults from them).
qt_add_resources(kiv_core kiv_core_belegfluss
  PREFIX "/kiverp"
  BASE "${KIV_DATA_DIR}"
  FILES "${KIV_DATA_DIR}/belegfluss_vorgaben.json")
