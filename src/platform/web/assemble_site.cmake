# Assembles the browser's site from its parts, run by the pliv-site target:
# the page, the module, libjpeg-turbo's module, the icons the native build's
# generator makes, and the native build's data set. The site is made in a
# folder beside it and put in place whole, so that a failed build leaves the
# site before it, never a part of one.
#   cmake -DSITE=... -DPAGE_FILES=a;b -DMODULE_DIR=... -DJPEG_MODULE=...
#         -DNATIVE_BUILD_DIR=... -DWORKER=... -DNODE=... -DLIST_FILES=...
#         -P assemble_site.cmake
set(partial "${SITE}.partial")
file(REMOVE_RECURSE "${partial}")
file(MAKE_DIRECTORY "${partial}/icons" "${partial}/data/images")

file(COPY ${PAGE_FILES} "${MODULE_DIR}/pliv.mjs" "${MODULE_DIR}/pliv.wasm" "${JPEG_MODULE}"
     DESTINATION "${partial}")

set(icons "${partial}.icons")
file(REMOVE_RECURSE "${icons}")
execute_process(
    COMMAND "${NATIVE_BUILD_DIR}/tools/pliv-make-data" --icons "${NATIVE_BUILD_DIR}/data" "${icons}"
    COMMAND_ERROR_IS_FATAL ANY)
file(GLOB icon_sizes LIST_DIRECTORIES true "${icons}/*x*")
foreach(folder IN LISTS icon_sizes)
    get_filename_component(size "${folder}" NAME)
    string(REGEX REPLACE "x.*" "" side "${size}")
    file(COPY_FILE "${folder}/apps/pliv.png" "${partial}/icons/${side}.png")
endforeach()
file(REMOVE_RECURSE "${icons}")

file(GLOB pictures "${NATIVE_BUILD_DIR}/data/images/*.jpg")
file(COPY ${pictures} DESTINATION "${partial}/data/images")
file(COPY "${NATIVE_BUILD_DIR}/data/pierna8.3d" "${NATIVE_BUILD_DIR}/data/motion.ani"
          "${NATIVE_BUILD_DIR}/data/quarva.ogg" DESTINATION "${partial}/data")

execute_process(COMMAND "${NODE}" "${LIST_FILES}" "${WORKER}" "${partial}"
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${SITE}")
file(RENAME "${partial}" "${SITE}")
