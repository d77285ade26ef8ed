# The module catalogue and the tenant settings are data, compiled into kiv_core as resources.
qt_add_resources(kiv_core kiv_core_defs
  PREFIX "/kiverp"
  BASE "${KIV_DATA_DIR}"
  FILES "${KIV_DATA_DIR}/modules.json" "${KIV_DATA_DIR}/tenant_settings.json")
