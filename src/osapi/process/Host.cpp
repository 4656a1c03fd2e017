/* placeholder: host and process information */
