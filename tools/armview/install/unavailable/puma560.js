/* the live view is unavailable: see index.html */
