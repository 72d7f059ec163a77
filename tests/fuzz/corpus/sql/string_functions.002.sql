SELECT 'ab' || NULL AS a, NULL || 'ab' AS b, '' || 'ab' AS c, 'ab' || '' AS d, 'a' + 'b' AS e,
       'a' || 1.5 || 'b' AS f
FROM ITEMS WHERE ID = 1