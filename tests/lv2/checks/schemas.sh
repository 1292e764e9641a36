# Sourced by the Turtle checks: lv2-dev's schemas of the vocabularies the bundle's Turtle uses, in
# $schemas.
mapfile -t schemas < <(find /usr/lib/lv2/schemas.lv2 /usr/lib/lv2/{core,atom,patch,state,ui,urid,worker,resize-port,units,parameters,port-groups,port-props,data-access,instance-access,options,buf-size}.lv2 -name '*.ttl' 2>/dev/null | sort)
if [ ${#schemas[@]} -eq 0 ]; then
  echo "$check: FAILED: no LV2 schemas in /usr/lib/lv2 (lv2-dev installs them)"
  exit 1
fi
