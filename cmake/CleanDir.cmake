# Empties a test's own folder and makes its home directory.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR}/home)
