# cmake -DSRC=<file> -DDST=<file> -P copyifmissing.cmake
# Puts the shipped settings file in place once; later builds keep the user's.
if(NOT EXISTS "${DST}")
    get_filename_component(dir "${DST}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(COPY_FILE "${SRC}" "${DST}")
endif()
